#include "middleware/crosssite.h"

#include <string>

#include "platform/ascii.h"
#include "platform/http/reply.h"

namespace middleware {
namespace {

namespace ascii = platform::ascii;

// "host:port" without a port of 80 or 443: an origin leaves its scheme's
// default port out, and behind a proxy the scheme may differ.
std::string withoutDefaultPort(std::string authority) {
  for (std::string_view port : {":80", ":443"}) {
    if (authority.ends_with(port) && authority.size() > port.size()) {
      authority.resize(authority.size() - port.size());
      break;
    }
  }
  return authority;
}

// The "host[:port]" of "scheme://host[:port]", or "" when `origin` has
// another form ("null" included).
std::string authorityOf(std::string_view origin) {
  const auto sep = origin.find("://");
  if (sep == std::string_view::npos || sep == 0) return {};
  std::string_view rest = origin.substr(sep + 3);
  if (rest.empty() || rest.find_first_of("/?#@ ") != std::string_view::npos) return {};
  return ascii::ToLower(rest);
}

}  // namespace

bool IsCrossSite(const platform::http::Request& r, std::string_view allowedOrigin) {
  if (auto origin = r.headers.Get("Origin")) {
    const std::string_view o = ascii::TrimBlanks(*origin);
    if (!allowedOrigin.empty() && o == allowedOrigin) return false;
    const std::string authority = authorityOf(o);
    auto host = r.headers.Get("Host");
    if (authority.empty() || !host ||
        withoutDefaultPort(authority) != withoutDefaultPort(ascii::ToLower(ascii::TrimBlanks(*host)))) {
      return true;
    }
  }
  if (auto site = r.headers.Get("Sec-Fetch-Site")) {
    return ascii::EqualsIgnoreCase(ascii::TrimBlanks(*site), "cross-site");
  }
  return false;
}

void RefuseCrossSite(platform::http::Response& w) {
  platform::http::Error(w, "cross-site request refused", 403);
}

}  // namespace middleware
