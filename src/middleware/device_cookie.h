// The device cookie: a signed mark that a browser once logged in. A login
// that shows one skips the throttle that strangers share (the per-address
// back-off and the cap on failures per second), so that a flood of guesses
// cannot lock the owner out; it has a lockout of its own instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/error.h"

namespace middleware {

inline constexpr std::string_view kDeviceCookieName = "device";
// As long as browsers keep a cookie: 400 days.
inline constexpr int64_t kDeviceCookieSeconds = 400LL * 86400;

// Safe to use from many threads.
class DeviceCookies {
 public:
  // `key` signs the cookies; it must stay secret, and changing it voids
  // every cookie issued. After `maxFailures` failed logins with one cookie,
  // that cookie no longer exempts (until a login with it succeeds).
  explicit DeviceCookies(std::string key, int maxFailures = 10, size_t maxDevices = 4096);

  // A cookie value for a new device ("<id>.<signature>"). Fails when the
  // random source does.
  [[nodiscard]] platform::Result<std::string> NewValue() const;
  // The cookie value of device `id`, signed again.
  std::string ValueFor(std::string_view id) const;

  // The device id of `value` when its signature holds; none otherwise.
  std::optional<std::string> Verify(std::string_view value) const;
  // Whether device `id` has failed fewer than maxFailures times since its
  // last success.
  bool Exempts(const std::string& id);
  void Failed(const std::string& id);
  void Succeeded(const std::string& id);

 private:
  std::string sign(std::string_view id) const;

  const std::string key_;
  const int maxFailures_;
  const size_t maxDevices_;
  std::mutex mu_;
  std::unordered_map<std::string, int> failures_;  // under mu_
};

// The signing key: the setting DEVICE_COOKIE_KEY when set, else one derived
// from the one-time-code secret, so that no key is built into the program.
std::string DeviceCookieKey();

}  // namespace middleware
