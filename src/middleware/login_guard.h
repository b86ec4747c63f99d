// Throttling of failed logins and the one-use rule for one-time codes.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace middleware {

struct LoginGuardLimits {
  int freeFailures = 5;                      // failures in a row that bring the first wait
  std::chrono::milliseconds firstWait{1000}; // wait after the first failure past them
  std::chrono::milliseconds maxWait{15 * 60 * 1000};
  int failuresPerSecond = 10;                // across every client
  size_t maxClients = 4096;                  // addresses remembered at once
};

// Shared by every login request; safe to call from many threads.
//
// A client (an IPv4 address, or the /64 prefix of an IPv6 address) that has
// failed `freeFailures` times in a row must wait before each further
// attempt: firstWait after that failure, doubling with each further one up
// to maxWait. A success forgets the client. Independently, once
// `failuresPerSecond` failures from anyone fell within the last second,
// every client waits until the oldest of them is a second old.
class LoginGuard {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;

  explicit LoginGuard(LoginGuardLimits limits = {}, Clock now = std::chrono::steady_clock::now);

  // Whole seconds (rounded up) `remoteAddr` must still wait before an
  // attempt is checked; 0 when it may try now.
  int64_t SecondsToWait(std::string_view remoteAddr);
  void Failed(std::string_view remoteAddr);
  void Succeeded(std::string_view remoteAddr);

  // Accepts each one-time-code time step once: true the first time a login
  // with `step` succeeds, false for that step or any earlier one afterwards.
  bool UseStep(int64_t step);

  size_t ClientsForTest();

 private:
  struct client {
    int failures = 0;
    std::chrono::steady_clock::time_point lastFailure{};
    std::chrono::steady_clock::time_point waitUntil{};
  };
  void makeRoom(std::chrono::steady_clock::time_point now);

  LoginGuardLimits limits_;
  Clock now_;
  std::mutex mu_;
  std::unordered_map<std::string, client> clients_;
  std::deque<std::chrono::steady_clock::time_point> recentFailures_;
  int64_t lastStep_ = INT64_MIN;
};

// The key a client is throttled by: the address of "host:port" or
// "[v6]:port" without the port, an IPv6 address cut to its /64 prefix.
std::string ClientKey(std::string_view remoteAddr);

}  // namespace middleware
