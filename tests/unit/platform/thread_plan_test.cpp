/*
 * Pins how many event loops and pool threads the server plans, and the sentence that describes the
 * plan. The count comes from the request or, when that is 0, from the usable CPUs, and
 * DescribeThreads words the two sources differently.
 */
#include <gtest/gtest.h>

#include "platform/cpus/cpus.h"
#include "platform/http/server.h"

namespace {

using platform::http::DescribeThreads;
using platform::http::PlanThreads;

TEST(ThreadPlanTest, RequestedCountSizesLoopsAndPool) {
  struct Case {
    int requested;
    int loops;
    int pool;
    const char* text;
  };
  // For a count n, loops are n + n / 2 in integer division and the pool is 2 * n but at least 4: 3
  // gives 3 + 1 = 4 loops and 6 pool threads, 1 gives 1 loop and 4.
  const Case cases[] = {
      {1, 1, 4, "1 event loop and 4 pool threads for -threads 1"},
      {2, 3, 4, "3 event loops and 4 pool threads for -threads 2"},
      {3, 4, 6, "4 event loops and 6 pool threads for -threads 3"},
      {8, 12, 16, "12 event loops and 16 pool threads for -threads 8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.requested);
    const auto plan = PlanThreads(c.requested);
    EXPECT_TRUE(plan.requested);
    EXPECT_EQ(plan.cpus, c.requested);
    EXPECT_EQ(plan.loops, c.loops);
    EXPECT_EQ(plan.pool, c.pool);
    EXPECT_EQ(DescribeThreads(plan), c.text);
  }
}

TEST(ThreadPlanTest, WithoutRequestFollowsTheUsableCpus) {
  const int cpus = platform::cpus::Usable();
  const auto plan = PlanThreads(0);
  EXPECT_FALSE(plan.requested);
  EXPECT_EQ(plan.cpus, cpus);
  EXPECT_EQ(plan.loops, cpus + cpus / 2);
  EXPECT_EQ(plan.pool, std::max(4, 2 * cpus));
  const std::string tail = cpus == 1 ? " for 1 usable CPU" : " for " + std::to_string(cpus) + " usable CPUs";
  EXPECT_TRUE(DescribeThreads(plan).ends_with(tail)) << DescribeThreads(plan);
}

TEST(ThreadPlanTest, DescribesOneCpuInTheSingular) {
  // Filled by hand, since PlanThreads(1) would count as a request and be described with "-threads
  // 1".
  platform::http::ThreadPlan plan;
  plan.cpus = 1;
  plan.loops = 1;
  plan.pool = 4;
  EXPECT_EQ(DescribeThreads(plan), "1 event loop and 4 pool threads for 1 usable CPU");
}

}  // namespace
