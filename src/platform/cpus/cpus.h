// How many CPUs this process may really use: the CPU set it is pinned to
// (taskset, a container's cpuset) and a cgroup CPU quota, not the machine's
// core count.
#pragma once

#include <optional>
#include <string_view>

namespace platform::cpus {

// The CPUs the process may use: the number in its affinity mask, lowered to
// a cgroup CPU quota (rounded up) when one is set. At least 1.
int Usable();

// The number of CPUs in this process's affinity mask (at least 1).
int InAffinityMask();

// The cgroup CPU quota in CPUs (1.5 for 150 ms of every 100 ms), or
// std::nullopt when none is set or it cannot be read. Looks at the
// process's own cgroup, v2 ("cpu.max") first, then v1 ("cpu.cfs_quota_us").
std::optional<double> CgroupQuota();

// Parses a cgroup v2 "cpu.max" text ("max 100000", "150000 100000\n"):
// the quota in CPUs, std::nullopt for "max" or a malformed text.
std::optional<double> ParseCpuMax(std::string_view text);

// Parses the cgroup v1 pair cpu.cfs_quota_us / cpu.cfs_period_us: the
// quota in CPUs, std::nullopt when the quota is -1 (none) or either text is
// malformed.
std::optional<double> ParseCfsQuota(std::string_view quota, std::string_view period);

}  // namespace platform::cpus
