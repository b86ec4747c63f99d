/*
 * Checks how the number of usable CPUs is worked out from cgroup limits and from the affinity mask
 * of the calling thread.
 */
#include "platform/cpus/cpus.h"

#include <sched.h>

#include <optional>
#include <string_view>

#include <gtest/gtest.h>

namespace {

using platform::cpus::ParseCfsQuota;
using platform::cpus::ParseCpuMax;

TEST(Cpus, ParsesCgroupV2CpuMax) {
  struct Case {
    std::string_view text;
    std::optional<double> want;
  };
  // The text is quota, then period, in microseconds: 150000 over 100000 is 1.5 CPUs. "max" means
  // no limit, and text that cannot be used gives the same nullopt, including a zero period, which
  // would divide by zero.
  const Case cases[] = {
      {"max 100000\n", std::nullopt},
      {"150000 100000\n", 1.5},
      {"400000 100000", 4.0},
      {"50000 100000", 0.5},
      {"", std::nullopt},
      {"100000", std::nullopt},
      {"abc 100000", std::nullopt},
      {"100000 0", std::nullopt},
      {"-1 100000", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseCpuMax(c.text), c.want) << c.text;
}

TEST(Cpus, ParsesCgroupV1Quota) {
  EXPECT_EQ(ParseCfsQuota("-1\n", "100000\n"), std::nullopt);
  EXPECT_EQ(ParseCfsQuota("200000\n", "100000\n"), 2.0);
  EXPECT_EQ(ParseCfsQuota("x", "100000"), std::nullopt);
  EXPECT_EQ(ParseCfsQuota("100000", "0"), std::nullopt);
}

// A process pinned to one CPU counts one, whatever the machine has.
TEST(Cpus, FollowsTheAffinityMask) {
  cpu_set_t old;
  ASSERT_EQ(sched_getaffinity(0, sizeof(old), &old), 0);
  // CPU 0 may lie outside the allowed set, so take the lowest one that is in it.
  int first = 0;
  while (!CPU_ISSET(first, &old)) ++first;
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(first, &one);
  ASSERT_EQ(sched_setaffinity(0, sizeof(one), &one), 0);
  // Read both counts while pinned but compare them only after the old mask is back, so that a
  // mismatch does not leave later tests pinned.
  const int pinned = platform::cpus::InAffinityMask();
  const int usable = platform::cpus::Usable();
  ASSERT_EQ(sched_setaffinity(0, sizeof(old), &old), 0);
  EXPECT_EQ(pinned, 1);
  EXPECT_EQ(usable, 1);
  EXPECT_EQ(platform::cpus::InAffinityMask(), CPU_COUNT(&old));
}

}  // namespace
