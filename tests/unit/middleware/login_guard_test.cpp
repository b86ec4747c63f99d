/*
 * Checks the throttling of failed logins: a doubling wait per client, a cap on failures across
 * clients, a bounded table and single use of step numbers. Each fixture test builds its own guard
 * on a fake clock, so waits are measured by moving now_ and not by sleeping. Failures are reported
 * first, then the remaining wait is read in whole seconds.
 */
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "middleware/login_guard.h"

namespace {

using namespace std::chrono;
using middleware::LoginGuard;

class LoginGuardTest : public ::testing::Test {
 protected:
  // The guard reads now_ through the fixture's this pointer, so it must not outlive the fixture.
  LoginGuard make(middleware::LoginGuardLimits limits = {}) {
    return LoginGuard(limits, [this] { return now_; });
  }
  void advance(milliseconds d) { now_ += d; }

  steady_clock::time_point now_{seconds(1000)};
};

TEST_F(LoginGuardTest, WaitsDoubleAfterFiveFailuresUpToFifteenMinutes) {
  auto guard = make({.failuresPerSecond = 1000});
  const std::string a = "10.0.0.1:5000";
  for (int i = 0; i < 4; ++i) {
    guard.Failed(a);
    EXPECT_EQ(guard.SecondsToWait(a), 0) << "after failure " << i + 1;
  }
  // The fifth failure brings the first wait, each later one doubles it.
  const std::vector<int64_t> waits = {1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 900, 900, 900};
  for (size_t i = 0; i < waits.size(); ++i) {
    // Failure 14 (i = 9) waits 512 seconds; doubling again would give 1024, so failure 15 is held
    // at 900.
    guard.Failed(a);
    EXPECT_EQ(guard.SecondsToWait(a), waits[i]) << "after failure " << i + 5;
    // Stops 1 ms short: the remainder is rounded up to a whole second, so the answer is 1 and not
    // 0 while the client is still held.
    advance(milliseconds(waits[i] * 1000 - 1));
    EXPECT_EQ(guard.SecondsToWait(a), 1) << "one millisecond before the end";
    advance(milliseconds(1));
    EXPECT_EQ(guard.SecondsToWait(a), 0);
  }
  guard.Succeeded(a);
  guard.Failed(a);
  EXPECT_EQ(guard.SecondsToWait(a), 0) << "a success starts the count again";
}

TEST_F(LoginGuardTest, ClientsAreKeptApartByAddressNotPort) {
  auto guard = make({.failuresPerSecond = 1000});
  for (int i = 0; i < 5; ++i) guard.Failed("10.0.0.1:" + std::to_string(4000 + i));
  EXPECT_EQ(guard.SecondsToWait("10.0.0.1:9999"), 1);
  EXPECT_EQ(guard.SecondsToWait("10.0.0.2:4000"), 0);
  // An IPv6 client is held by its /64.
  for (int i = 0; i < 5; ++i) guard.Failed("[2001:db8:1:2::" + std::to_string(i + 1) + "]:80");
  EXPECT_EQ(guard.SecondsToWait("[2001:db8:1:2:ffff::9]:81"), 1);
  EXPECT_EQ(guard.SecondsToWait("[2001:db8:1:3::1]:80"), 0);
}

TEST_F(LoginGuardTest, GlobalCapHoldsEveryoneForTheRestOfTheSecond) {
  auto guard = make({.failuresPerSecond = 3});
  guard.Failed("10.0.0.1:1");
  advance(milliseconds(400));
  // Failures at 0, 400 and 400 ms reach the cap of 3, so even an address with none of its own
  // waits the remaining 600 ms, reported as 1.
  guard.Failed("10.0.0.2:1");
  guard.Failed("10.0.0.3:1");
  EXPECT_EQ(guard.SecondsToWait("10.0.0.9:1"), 1);
  advance(milliseconds(600));  // the first failure is a second old
  EXPECT_EQ(guard.SecondsToWait("10.0.0.9:1"), 0);
}

TEST_F(LoginGuardTest, TheTableOfClientsStaysBounded) {
  auto guard = make({.failuresPerSecond = 1000000, .maxClients = 8});
  for (int i = 0; i < 100; ++i) {
    guard.Failed("10.0.1." + std::to_string(i) + ":1");
    advance(milliseconds(1));
  }
  EXPECT_EQ(guard.ClientsForTest(), 8u);
  // The newest are the ones kept.
  for (int j = 0; j < 4; ++j) guard.Failed("10.0.1.99:1");
  // Address 99 had one failure from the first loop, so four more make five and start a wait. Had
  // its entry been dropped, the count would be four and the wait 0.
  EXPECT_EQ(guard.SecondsToWait("10.0.1.99:1"), 1);
}

TEST_F(LoginGuardTest, EachStepIsUsedOnce) {
  auto guard = make();
  EXPECT_TRUE(guard.UseStep(100));
  EXPECT_FALSE(guard.UseStep(100));
  // Step 99 was not used before, yet it is refused because it lies below the last one accepted.
  EXPECT_FALSE(guard.UseStep(99));
  EXPECT_TRUE(guard.UseStep(101));
}

TEST(ClientKey, Forms) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"127.0.0.1:5000", "127.0.0.1"},
      {"[::1]:80", "::/64"},
      {"[2001:db8::1]:80", "2001:db8::/64"},
      {"[::ffff:10.1.2.3]:80", "10.1.2.3"},
      {"weird", "weird"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(middleware::ClientKey(in), want) << in;
}

}  // namespace
