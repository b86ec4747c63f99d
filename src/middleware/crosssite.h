// Refusing writes that a page on another site makes the browser send.
#pragma once

#include <string_view>

#include "platform/http/message.h"

namespace middleware {

// Whether `r` was sent on behalf of another site: it carries an "Origin"
// that is neither `allowedOrigin` (the CORS setting) nor the request's own
// origin, or, without such an allowed origin, "Sec-Fetch-Site: cross-site".
// The own origin is the "Host" header (host and port); the scheme is not
// compared, since a TLS-terminating proxy may stand in front. A request
// without "Origin" and without "Sec-Fetch-Site" (curl, scripts) is not
// cross-site.
bool IsCrossSite(const platform::http::Request& r, std::string_view allowedOrigin);

// Replies 403 "cross-site request refused".
void RefuseCrossSite(platform::http::Response& w);

}  // namespace middleware
