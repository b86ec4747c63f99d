#include "app/security.h"

#include <cstdlib>
#include <string_view>

namespace app {
namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v == nullptr ? std::string() : std::string(v);
}

std::string lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

platform::Result<SecuritySettings> LoadSecuritySettings() {
  SecuritySettings s;
  s.apiToken = env("API_TOKEN");
  const std::string dashboard = lower(env("DASHBOARD_PUBLIC"));
  if (dashboard == "false" || dashboard == "0" || dashboard == "no" || dashboard == "off") {
    s.dashboardPublic = false;
  } else if (!(dashboard.empty() || dashboard == "true" || dashboard == "1" || dashboard == "yes" ||
               dashboard == "on")) {
    return platform::Fail("DASHBOARD_PUBLIC must be true or false");
  }
  const std::string guard = lower(env("LOGIN_GUARD"));
  if (guard == "off") {
    s.loginGuard = false;
  } else if (!(guard.empty() || guard == "on")) {
    return platform::Fail("LOGIN_GUARD must be on or off");
  }
  const std::string hosts = env("ALLOWED_HOSTS");
  std::string_view rest = hosts;
  while (!rest.empty()) {
    const auto comma = rest.find(',');
    const std::string_view item = trim(rest.substr(0, comma));
    if (!item.empty()) s.allowedHosts.emplace_back(item);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  if (const std::string origin = env("CORS_ORIGIN"); !origin.empty()) s.corsOrigin = origin;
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
