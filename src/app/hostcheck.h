// The "Host" check against DNS rebinding: a page whose name was made to
// point at this machine sends that name, which is not one of ours.
#pragma once

#include <chrono>
#include <mutex>
#include <shared_mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace app {

// The name in a "Host" header value: lower case, without the port, the
// brackets of an IPv6 address or one trailing dot. None when the value is
// malformed (an empty name or label, a bad port, stray characters).
std::optional<std::string> HostName(std::string_view hostHeader);

// The names a request may be addressed to: "localhost" and names under
// ".localhost", every loopback address, the machine's host name, the
// addresses of its interfaces, and `extra` (ALLOWED_HOSTS), with any port.
// Safe to use from many threads.
class HostAllowList {
 public:
  explicit HostAllowList(const std::vector<std::string>& extra);

  // Whether `hostHeader` names this server. An unknown name makes the
  // interface addresses be read again (at most every few seconds), so an
  // address gained after start-up is recognised.
  bool Allows(std::string_view hostHeader);

 private:
  // Names that never change while serving: read without a lock.
  bool knownFixed(const std::string& name) const;
  void readInterfacesLocked();

  std::set<std::string> fixed_;  // written only by the constructor
  std::shared_mutex mu_;         // guards the two below
  std::set<std::string> interfaces_;
  std::chrono::steady_clock::time_point lastRead_{};
};

}  // namespace app
