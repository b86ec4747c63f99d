#include "app/front_security.h"

#include "app/csp.h"
#include "platform/http/reply.h"
#include "platform/http/target.h"

namespace app {

FrontSecurity::FrontSecurity(const std::vector<std::string_view>& pages,
                             const std::vector<std::string>& allowedHosts)
    : hosts_(allowedHosts) {
  for (std::string_view page : pages) pages_.emplace_back(std::string(page), PageCSP(page));
}

bool FrontSecurity::Refuse(const platform::http::Request& r, platform::http::Response& w) {
  const auto hosts = r.headers.Values("Host");
  if (hosts.size() > 1) {
    platform::http::Error(w, "more than one Host header", 400);
    return true;
  }
  // A request in absolute form names its server in the request line, which
  // a server must take over the Host header: both have to be ours.
  const auto authority = platform::http::TargetAuthority(r.target);
  if ((hosts.size() == 1 && !hosts_.Allows(hosts[0])) || (authority && !hosts_.Allows(*authority))) {
    platform::http::Error(w, "misdirected request", 421);
    return true;
  }
  return false;
}

void FrontSecurity::AddHeaders(platform::http::Response& w) const {
  w.headers.Set("X-Content-Type-Options", "nosniff");
  w.headers.Set("Referrer-Policy", "same-origin");
  w.headers.Set("X-Frame-Options", "DENY");
  std::string_view policy = kReplyCSP;
  if (w.headers.Get("Content-Type").value_or("").starts_with("text/html")) {
    for (const auto& [body, pagePolicy] : pages_) {
      if (w.body == body) policy = pagePolicy;
    }
  }
  w.headers.Set("Content-Security-Policy", policy);
}

}  // namespace app
