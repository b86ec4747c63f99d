/*
 * Keeps login tokens in a process-wide map and admits requests whose "session" cookie names a live
 * one. Registering and removing lock the map exclusively, while lookups share the lock. Each
 * lookup judges expiry from the issue time, so a stale token is refused even before the next
 * RegisterSession sweeps it out. The map is only in memory, so a restart ends every session.
 */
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

// Token -> when it was issued (Unix seconds) and a running number that
// orders tokens issued within one second. Guarded by `mu`.
struct issue {
  int64_t at = 0;
  uint64_t seq = 0;
};
std::unordered_map<std::string, issue> sessionStore;
uint64_t nextSeq = 0;
std::shared_mutex mu;

// Not guarded by mu, hence the rule that it is replaced only while no request is served.
std::function<int64_t()> clockOverride;

int64_t nowSeconds() {
  if (clockOverride) return clockOverride();
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// A token issued at second 1000 is live up to 87399 and expired from 87400 on.
bool expired(int64_t issued, int64_t now) { return now - issued >= kSessionLifetimeSeconds; }

// Returns a copy of the time, so the lock is released before the caller goes on to run a handler.
std::optional<int64_t> issuedAt(const std::string& token) {
  std::shared_lock lock(mu);
  auto it = sessionStore.find(token);
  if (it == sessionStore.end()) return std::nullopt;
  return it->second.at;
}

}  // namespace

const std::string& ClearingSessionCookie() {
  // A browser deletes a cookie only when name and path match the stored one, so the path here must
  // equal the one set at login.
  static const std::string text = platform::http::SetCookieValue(
      {.name = "session", .value = "", .path = "/", .maxAge = 0, .httpOnly = true, .secure = true});
  return text;
}

void RegisterSession(const std::string& token) {
  const int64_t now = nowSeconds();
  std::unique_lock lock(mu);
  // The sweep comes before the insert because try_emplace keeps an existing entry: an expired
  // token registered again would otherwise retain its old time.
  std::erase_if(sessionStore, [now](const auto& entry) { return expired(entry.second.at, now); });
  sessionStore.try_emplace(token, issue{now, nextSeq++});
  // The table is small, so finding the oldest by a scan is cheap enough.
  while (sessionStore.size() > kMaxSessions) {
    auto oldest = sessionStore.begin();
    for (auto it = sessionStore.begin(); it != sessionStore.end(); ++it) {
      // Compares seq rather than the time, so the order holds even if the wall clock is set back.
      // The newest entry has the highest number and is not the one dropped.
      if (it->second.seq < oldest->second.seq) oldest = it;
    }
    sessionStore.erase(oldest);
  }
}

void RemoveSession(const std::string& token) {
  std::unique_lock lock(mu);
  sessionStore.erase(token);
}

bool HasLiveSession(const platform::http::Request& r) {
  auto token = platform::http::ReadCookie(r, "session");
  if (!token) return false;
  auto issued = issuedAt(*token);
  return issued && !expired(*issued, nowSeconds());
}

platform::http::Handler RequireSession(platform::http::Handler next) {
  return [next = std::move(next)](const platform::http::Request& r, platform::http::Response& w) {
    auto token = platform::http::ReadCookie(r, "session");
    if (!token) {
      // 303 makes the browser fetch the login page with GET, even after a POST.
      platform::http::Redirect(r, w, "/login", 303);
      return;
    }
    auto issued = issuedAt(*token);
    if (issued && !expired(*issued, nowSeconds())) {
      next(r, w);
      return;
    }
    w.headers.Add("Set-Cookie", ClearingSessionCookie());
    platform::http::Redirect(r, w, "/login", 303);
  };
}

void ResetSessionsForTest() {
  std::unique_lock lock(mu);
  sessionStore.clear();
}

void SetSessionClockForTest(std::function<int64_t()> now) { clockOverride = std::move(now); }

}  // namespace middleware
