/*
 * Works out how many CPUs the process may use from its scheduler affinity mask and its cgroup
 * quota. Usable asks for both and takes the smaller. CgroupQuota finds the process's own cgroup
 * through /proc, reads the quota files below /sys/fs/cgroup and hands their text to the parsers.
 * Where no quota can be read, the mask alone decides.
 */
#include "platform/cpus/cpus.h"

#include <sched.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

namespace platform::cpus {
namespace {

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

// The whole trimmed text must be one number: "100000\n" parses, while "100 000" or a value too
// large for long long gives nothing.
std::optional<long long> wholeNumber(std::string_view s) {
  s = trimmed(s);
  long long v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

std::optional<std::string> readFile(const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The process's cgroup paths from /proc/self/cgroup: the v2 path (line
// "0::/path") and the v1 path of the cpu controller.
struct CgroupPaths {
  std::optional<std::string> v2;
  std::optional<std::string> v1cpu;
};

CgroupPaths ownCgroups() {
  CgroupPaths paths;
  auto text = readFile("/proc/self/cgroup");
  if (!text) return paths;
  std::istringstream lines(*text);
  for (std::string line; std::getline(lines, line);) {
    auto first = line.find(':');
    auto second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    std::string_view controllers(line.data() + first + 1, second - first - 1);
    // Only the first two colons separate fields, so a colon inside the path is kept.
    std::string path = line.substr(second + 1);
    if (line.compare(0, first, "0") == 0 && controllers.empty()) {
      paths.v2 = path;
      continue;
    }
    // "cpu", or a joined list such as "cpu,cpuacct".
    std::string_view rest = controllers;
    while (!rest.empty()) {
      auto comma = rest.find(',');
      // Without a comma this is substr(0, npos), the whole rest, so the last name in the list is
      // compared too.
      if (rest.substr(0, comma) == "cpu") paths.v1cpu = path;
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  return paths;
}

}  // namespace

std::optional<double> ParseCpuMax(std::string_view text) {
  text = trimmed(text);
  auto space = text.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  if (text.substr(0, space) == "max") return std::nullopt;
  return ParseCfsQuota(text.substr(0, space), text.substr(space + 1));
}

std::optional<double> ParseCfsQuota(std::string_view quota, std::string_view period) {
  auto q = wholeNumber(quota);
  auto p = wholeNumber(period);
  // Requiring a positive period also rules out a division by zero below.
  if (!q || !p || *q <= 0 || *p <= 0) return std::nullopt;
  return static_cast<double>(*q) / static_cast<double>(*p);
}

int InAffinityMask() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // Pid 0 means the calling thread. The call fails when the kernel's mask is larger than
  // cpu_set_t, for one, and that counts as a single CPU.
  if (sched_getaffinity(0, sizeof(set), &set) != 0) return 1;
  return std::max(1, CPU_COUNT(&set));
}

std::optional<double> CgroupQuota() {
  const auto own = ownCgroups();
  // Inside a container the own path may not exist below the mount; its
  // root is then the container's own cgroup.
  if (own.v2) {
    for (const std::string& dir : {"/sys/fs/cgroup" + *own.v2, std::string("/sys/fs/cgroup")}) {
      // The first cpu.max that opens ends the search, even if it says "max": neither the mount
      // root nor v1 is tried after it.
      if (auto text = readFile(dir + "/cpu.max")) return ParseCpuMax(*text);
    }
  }
  if (own.v1cpu) {
    for (const std::string& mount : {std::string("/sys/fs/cgroup/cpu"), std::string("/sys/fs/cgroup/cpu,cpuacct")}) {
      for (const std::string& dir : {mount + *own.v1cpu, mount}) {
        auto q = readFile(dir + "/cpu.cfs_quota_us");
        auto p = readFile(dir + "/cpu.cfs_period_us");
        // Quota and period must come from the same directory, so a lone file is passed over.
        if (q && p) return ParseCfsQuota(*q, *p);
      }
    }
  }
  return std::nullopt;
}

int Usable() {
  int n = InAffinityMask();
  // Rounding up turns a quota of 1.5 into 2 and 0.5 into 1. The quota can only lower n: with 8
  // CPUs in the mask and a quota of 1.5, the result is 2.
  if (auto quota = CgroupQuota()) n = std::min(n, std::max(1, static_cast<int>(std::ceil(*quota))));
  return std::max(1, n);
}

}  // namespace platform::cpus
