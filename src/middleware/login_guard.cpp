/*
 * Works out how long a login attempt must wait, from a failure count and deadline per client and a
 * queue of recent failure times from all clients. SecondsToWait returns the longer of the two
 * waits but does not block, so the caller asks it before checking an attempt and then reports the
 * outcome. Failed feeds both records, while Succeeded clears only the client's own, leaving the
 * shared queue to run out by age. UseStep is independent of the waits and shares only the mutex.
 */
#include "middleware/login_guard.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace middleware {
namespace {

using namespace std::chrono;

int64_t wholeSecondsUntil(steady_clock::time_point until, steady_clock::time_point now) {
  if (until <= now) return 0;
  const auto ms = duration_cast<milliseconds>(until - now).count();
  // Rounds up, so 1 ms left gives 1 and 1001 ms gives 2.
  return (ms + 999) / 1000;
}

}  // namespace

std::string ClientKey(std::string_view remoteAddr) {
  std::string_view host = remoteAddr;
  if (host.starts_with('[')) {
    const auto close = host.find(']');
    host = host.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
  } else if (const auto colon = host.rfind(':'); colon != std::string_view::npos &&
                                                 host.find(':') == colon) {
    // Exactly one colon means "host:port". Several colons mean a bare IPv6 address, which has no
    // port to cut.
    host = host.substr(0, colon);
  }
  const std::string text(host);
  std::array<unsigned char, 16> v6{};
  if (text.find(':') != std::string::npos && inet_pton(AF_INET6, text.c_str(), v6.data()) == 1) {
    // A v4 address mapped into v6 stays that v4 address.
    static constexpr unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (std::memcmp(v6.data(), mapped, 12) == 0) {
      char buf[INET_ADDRSTRLEN];
      if (inet_ntop(AF_INET, v6.data() + 12, buf, sizeof buf) != nullptr) return buf;
    }
    // One IPv6 customer usually holds a whole /64, so counting full addresses would let a client
    // start afresh by switching to another.
    std::fill(v6.begin() + 8, v6.end(), 0);
    char buf[INET6_ADDRSTRLEN];
    if (inet_ntop(AF_INET6, v6.data(), buf, sizeof buf) != nullptr) return std::string(buf) + "/64";
  }
  return text;
}

LoginGuard::LoginGuard(LoginGuardLimits limits, Clock now) : limits_(limits), now_(std::move(now)) {}

int64_t LoginGuard::SecondsToWait(std::string_view remoteAddr) {
  const auto now = now_();
  std::lock_guard lock(mu_);
  while (!recentFailures_.empty() && now - recentFailures_.front() >= seconds(1)) {
    recentFailures_.pop_front();
  }
  int64_t wait = 0;
  if (static_cast<int>(recentFailures_.size()) >= limits_.failuresPerSecond) {
    // Failed keeps at most failuresPerSecond entries, so the queue falls below the limit as soon
    // as its front entry ages out. If that entry is 300 ms old, 700 ms remain and the wait is 1
    // second.
    wait = wholeSecondsUntil(recentFailures_.front() + seconds(1), now);
  }
  if (auto it = clients_.find(ClientKey(remoteAddr)); it != clients_.end()) {
    wait = std::max(wait, wholeSecondsUntil(it->second.waitUntil, now));
  }
  return wait;
}

void LoginGuard::Failed(std::string_view remoteAddr) {
  const auto now = now_();
  std::lock_guard lock(mu_);
  recentFailures_.push_back(now);
  while (static_cast<int>(recentFailures_.size()) > limits_.failuresPerSecond) {
    recentFailures_.pop_front();
  }
  const std::string key = ClientKey(remoteAddr);
  auto it = clients_.find(key);
  if (it == clients_.end()) {
    if (clients_.size() >= limits_.maxClients) makeRoom(now);
    it = clients_.emplace(key, client{}).first;
  }
  client& c = it->second;
  c.failures++;
  c.lastFailure = now;
  // With the default limits the fifth failure gives 1 and a wait of 1 second, the sixth 2 seconds,
  // the seventh 4. The fourteenth gives 512 seconds; the fifteenth would give 1024 and is cut to
  // 900.
  const int past = c.failures - limits_.freeFailures + 1;
  if (past > 0) {
    // Doubling stops once the cap is reached, so the shift stays small.
    milliseconds wait = limits_.firstWait;
    for (int i = 1; i < past && wait < limits_.maxWait; ++i) wait *= 2;
    c.waitUntil = now + std::min(wait, limits_.maxWait);
  }
}

void LoginGuard::Succeeded(std::string_view remoteAddr) {
  std::lock_guard lock(mu_);
  clients_.erase(ClientKey(remoteAddr));
}

bool LoginGuard::UseStep(int64_t step) {
  std::lock_guard lock(mu_);
  // The test and the update happen under one lock, so two logins racing with the same code cannot
  // both pass.
  if (step <= lastStep_) return false;
  lastStep_ = step;
  return true;
}

size_t LoginGuard::ClientsForTest() {
  std::lock_guard lock(mu_);
  return clients_.size();
}

// The caller must already hold mu_, which is not recursive.
void LoginGuard::makeRoom(steady_clock::time_point now) {
  // First every client whose wait is over and whose last failure is older
  // than the longest wait; if none is, the one that failed longest ago.
  std::erase_if(clients_, [&](const auto& entry) {
    return entry.second.waitUntil <= now && now - entry.second.lastFailure >= limits_.maxWait;
  });
  if (clients_.size() < limits_.maxClients) return;
  auto oldest = std::min_element(clients_.begin(), clients_.end(), [](const auto& a, const auto& b) {
    return a.second.lastFailure < b.second.lastFailure;
  });
  clients_.erase(oldest);
}

}  // namespace middleware
