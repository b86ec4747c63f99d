/*
 * Issues and checks cookie values that join a device id to its signature, and counts failed logins
 * for each id. The signature is an HMAC of the id, so Verify recomputes it and needs no list of
 * issued cookies. The id that Verify returns is the key for Exempts, Failed and Succeeded, which
 * share a table of counts in memory under one mutex.
 */
#include "middleware/device_cookie.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>
#include <cstdlib>

#include "platform/base64.h"
#include "platform/random.h"
#include "platform/same_secret.h"

namespace middleware {
namespace {

constexpr size_t kIdBytes = 18;  // 24 characters, no padding

std::string hmac(std::string_view key, std::string_view data) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  // key.data() may be null for an empty key, which HMAC does not take.
  static constexpr char kEmpty = 0;
  HMAC(EVP_sha256(), key.empty() ? &kEmpty : key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest.data(), &length);
  std::string out(reinterpret_cast<const char*>(digest.data()), length);
  // A plain memset just before the return could be optimised away; OPENSSL_cleanse is not.
  OPENSSL_cleanse(digest.data(), digest.size());
  return out;
}

}  // namespace

DeviceCookies::DeviceCookies(std::string key, int maxFailures, size_t maxDevices)
    : key_(std::move(key)), maxFailures_(maxFailures), maxDevices_(maxDevices) {}

std::string DeviceCookies::sign(std::string_view id) const {
  return platform::Base64UrlEncode(hmac(key_, std::string("device:") + std::string(id)));
}

platform::Result<std::string> DeviceCookies::NewValue() const {
  auto bytes = platform::RandomBytes(kIdBytes);
  if (!bytes) return std::unexpected(bytes.error());
  return ValueFor(platform::Base64UrlEncode(*bytes));
}

std::string DeviceCookies::ValueFor(std::string_view id) const { return std::string(id) + "." + sign(id); }

std::optional<std::string> DeviceCookies::Verify(std::string_view value) const {
  // The split is at the first dot, so an id must not hold one. Ids from NewValue are base64url
  // text, whose alphabet has no dot.
  const auto dot = value.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  const std::string_view id = value.substr(0, dot);
  if (id.empty() || !platform::SameSecret(value.substr(dot + 1), sign(id))) return std::nullopt;
  return std::string(id);
}

bool DeviceCookies::Exempts(const std::string& id) {
  std::lock_guard lock(mu_);
  const auto it = failures_.find(id);
  // An id with no entry counts as zero failures. With maxFailures at 10, nine failures still
  // exempt and the tenth ends it.
  return it == failures_.end() || it->second < maxFailures_;
}

void DeviceCookies::Failed(const std::string& id) {
  std::lock_guard lock(mu_);
  // Only signed ids come here, so the table holds the owner's devices; the
  // bound is there all the same.
  if (!failures_.contains(id) && failures_.size() >= maxDevices_) failures_.erase(failures_.begin());
  ++failures_[id];
}

void DeviceCookies::Succeeded(const std::string& id) {
  std::lock_guard lock(mu_);
  failures_.erase(id);
}

std::string DeviceCookieKey() {
  if (const char* key = std::getenv("DEVICE_COOKIE_KEY"); key != nullptr && *key != '\0') return key;
  const char* secret = std::getenv("AUTH_TOTP_SECRET");
  // The same secret gives the same key after a restart, so cookies already issued still verify.
  // The fixed label keeps this key apart from other values derived from that secret.
  return hmac(secret == nullptr ? "" : secret, "portfolio device cookie key");
}

}  // namespace middleware
