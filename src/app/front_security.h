// What the front layer adds for safety: the "Host" check, and the security
// headers on every reply.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/hostcheck.h"
#include "platform/http/message.h"

namespace app {

class FrontSecurity {
 public:
  // `pages` are the served HTML documents, each of which gets a policy
  // made from its markup; `allowedHosts` extends the Host allow list.
  FrontSecurity(const std::vector<std::string_view>& pages, const std::vector<std::string>& allowedHosts);

  // Answers a request that must go no further: two "Host" headers get 400
  // "more than one Host header", a name not of this server 421
  // "misdirected request", and so does a request in absolute form whose
  // authority is not one of ours. Returns whether it answered. A request without
  // "Host" (HTTP/1.0) passes.
  bool Refuse(const platform::http::Request& r, platform::http::Response& w);

  // Sets "X-Content-Type-Options: nosniff", "Referrer-Policy: same-origin",
  // "X-Frame-Options: DENY" and the Content-Security-Policy: a page's own
  // for an HTML reply whose body is that page, "frame-ancestors 'none'"
  // for every other reply.
  void AddHeaders(platform::http::Response& w) const;

 private:
  HostAllowList hosts_;
  std::vector<std::pair<std::string, std::string>> pages_;  // body, policy
};

}  // namespace app
