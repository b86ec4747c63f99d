// Reading request cookies and writing "Set-Cookie" header values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http/message.h"

namespace platform::http {

// The value of the first cookie called `name` across all "Cookie" headers,
// in order, with one pair of surrounding double quotes removed. Pairs are
// split on ';' and trimmed of blanks; a pair without '=' or with an invalid
// name is skipped, and so is a cookie whose value holds a byte that a cookie
// value may not hold (blank, '"', ',', ';', '\\', control or non-ASCII
// bytes), in which case a later cookie of the same name can still count.
std::optional<std::string> ReadCookie(const Request& r, std::string_view name);

// A cookie to send. Unset attributes are left out of the header.
struct Cookie {
  std::string name;
  std::string value;
  std::string path;               // "" = no Path
  std::optional<int64_t> maxAge;  // seconds; 0 or less = delete now ("Max-Age=0")
  bool httpOnly = false;
  bool secure = false;
  bool sameSiteLax = false;
  bool sameSiteStrict = false;
};

// The "Set-Cookie" header value for `c`: name=value, then "; Path=",
// "; Max-Age=", "; HttpOnly", "; Secure", "; SameSite=Lax" (or "Strict")
// in that order.
// The caller supplies a name and value that need no quoting.
std::string SetCookieValue(const Cookie& c);

}  // namespace platform::http
