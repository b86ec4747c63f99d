#include "middleware/session.h"

#include <chrono>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <unordered_map>
#include <utility>

#include "platform/http/cookie.h"
#include "platform/http/reply.h"

namespace middleware {
namespace {

// Token -> time it was issued (Unix seconds). Guarded by `mu`.
std::unordered_map<std::string, int64_t> sessionStore;
std::shared_mutex mu;

std::function<int64_t()> clockOverride;

int64_t nowSeconds() {
  if (clockOverride) return clockOverride();
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

bool expired(int64_t issued, int64_t now) { return now - issued >= kSessionLifetimeSeconds; }

std::optional<int64_t> issuedAt(const std::string& token) {
  std::shared_lock lock(mu);
  auto it = sessionStore.find(token);
  if (it == sessionStore.end()) return std::nullopt;
  return it->second;
}

const std::string& clearingCookie() {
  static const std::string text = platform::http::SetCookieValue(
      {.name = "session", .value = "", .path = "/", .maxAge = 0, .httpOnly = true, .secure = true});
  return text;
}

}  // namespace

void RegisterSession(const std::string& token) {
  const int64_t now = nowSeconds();
  std::unique_lock lock(mu);
  std::erase_if(sessionStore, [now](const auto& entry) { return expired(entry.second, now); });
  sessionStore.try_emplace(token, now);
}

platform::http::Handler RequireSession(platform::http::Handler next) {
  return [next = std::move(next)](const platform::http::Request& r, platform::http::Response& w) {
    auto token = platform::http::ReadCookie(r, "session");
    if (!token) {
      platform::http::Redirect(r, w, "/login", 303);
      return;
    }
    auto issued = issuedAt(*token);
    if (issued && !expired(*issued, nowSeconds())) {
      next(r, w);
      return;
    }
    w.headers.Add("Set-Cookie", clearingCookie());
    platform::http::Redirect(r, w, "/login", 303);
  };
}

void ResetSessionsForTest() {
  std::unique_lock lock(mu);
  sessionStore.clear();
}

void SetSessionClockForTest(std::function<int64_t()> now) { clockOverride = std::move(now); }

}  // namespace middleware
