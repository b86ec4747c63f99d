// The security settings, read once from the environment at start-up.
#pragma once

#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/http/forwarded.h"

namespace app {

struct SecuritySettings {
  // API_TOKEN: when set, the write routes need it as a bearer token or a
  // session. Empty keeps the open API.
  std::string apiToken;
  // DASHBOARD_PUBLIC (default true): when false the dashboard, fragments
  // and lists need a session or the token too, and so do the writes.
  bool dashboardPublic = true;
  // LOGIN_GUARD (default on): "off" turns off the login throttle and the
  // one-use rule for codes.
  bool loginGuard = true;
  // ALLOWED_HOSTS: further names the "Host" header may carry.
  std::vector<std::string> allowedHosts;
  // TRUSTED_PROXIES: addresses and CIDR blocks of reverse proxies whose
  // forwarded-for headers name the client.
  platform::http::ProxyList trustedProxies;
  // CORS_ORIGIN: the one other origin whose pages may call the API.
  std::string corsOrigin = "http://localhost:8081";
  // The origin whose pages may write with the owner's cookies: CORS_ORIGIN
  // only when the owner set it. The default names whatever happens to serve
  // that port on the owner's machine, so it grants nothing.
  std::string writeOrigin;
};

// Reads the settings above. Fails on a DASHBOARD_PUBLIC other than
// true/false (or 1/0, yes/no, on/off), a LOGIN_GUARD other than on/off and
// a TRUSTED_PROXIES item that is no address or CIDR block,
// since guessing could open what the owner meant to close.
[[nodiscard]] platform::Result<SecuritySettings> LoadSecuritySettings();

// The warning lines start-up logs for `s`: one when there is no API_TOKEN,
// one when LOGIN_GUARD is off.
std::vector<std::string> SecurityWarnings(const SecuritySettings& s);

}  // namespace app
