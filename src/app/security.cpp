/*
 * Turns environment variables into one SecuritySettings value and produces the start-up warnings
 * for it. Loading starts from the struct's defaults and overrides only what the environment names,
 * stopping at the first value it cannot read, so a caller gets either a complete set or an error.
 */
#include "app/security.h"

#include <cstdlib>
#include <string_view>

#include "platform/ascii.h"

namespace app {
namespace {

namespace ascii = platform::ascii;

// An unset variable and one set to nothing both come back as an empty string, so the callers below
// treat them alike.
std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v == nullptr ? std::string() : std::string(v);
}

}  // namespace

platform::Result<SecuritySettings> LoadSecuritySettings() {
  SecuritySettings s;
  s.apiToken = env("API_TOKEN");
  const std::string dashboard = ascii::ToLower(env("DASHBOARD_PUBLIC"));
  if (dashboard == "false" || dashboard == "0" || dashboard == "no" || dashboard == "off") {
    s.dashboardPublic = false;
  } else if (!(dashboard.empty() || dashboard == "true" || dashboard == "1" || dashboard == "yes" ||
               dashboard == "on")) {
    return platform::Fail("DASHBOARD_PUBLIC must be true or false");
  }
  const std::string guard = ascii::ToLower(env("LOGIN_GUARD"));
  if (guard == "off") {
    s.loginGuard = false;
  } else if (!(guard.empty() || guard == "on")) {
    return platform::Fail("LOGIN_GUARD must be on or off");
  }
  const std::string hosts = env("ALLOWED_HOSTS");
  std::string_view rest = hosts;
  // Splits at commas and drops blank items: "a, ,b" yields "a" and "b". The views point into
  // `hosts`, which must outlive the loop.
  while (!rest.empty()) {
    const auto comma = rest.find(',');
    const std::string_view item = ascii::TrimBlanks(rest.substr(0, comma));
    if (!item.empty()) s.allowedHosts.emplace_back(item);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  auto proxies = platform::http::ProxyList::Parse(env("TRUSTED_PROXIES"));
  if (!proxies) return platform::Fail("TRUSTED_PROXIES: " + proxies.error().text);
  s.trustedProxies = std::move(*proxies);
  // Both origins change together, and an empty variable leaves the default `corsOrigin` in place
  // with `writeOrigin` empty.
  if (const std::string origin = env("CORS_ORIGIN"); !origin.empty()) {
    s.corsOrigin = origin;
    s.writeOrigin = origin;
  }
  return s;
}

std::vector<std::string> SecurityWarnings(const SecuritySettings& s) {
  std::vector<std::string> lines;
  if (s.apiToken.empty()) {
    lines.emplace_back(s.dashboardPublic
                           ? "Warning: API_TOKEN is not set, so every client may write through the API"
                           : "Warning: API_TOKEN is not set, so only a logged-in session may use the API");
  }
  if (!s.loginGuard) {
    lines.emplace_back("Warning: LOGIN_GUARD=off, so logins are not throttled and codes may be reused");
  }
  return lines;
}

}  // namespace app
