// The front layer every request passes first: a log line, the CORS headers,
// and the answer to preflight requests.
#pragma once

#include <memory>
#include <string>

#include "app/front_security.h"

#include "platform/http/message.h"

namespace app {

// Logs "Incoming request: METHOD PATH from ORIGIN" (control characters
// escaped), sets the three Access-Control-Allow-* headers with
// `allowedOrigin`, answers OPTIONS with 204 on every path, and hands
// everything else to `next`.
platform::http::Handler corsMiddleware(platform::http::Handler next, std::string allowedOrigin);

// The same, with `security` checking "Host" after the log line (before
// OPTIONS is answered) and adding its headers to every reply.
platform::http::Handler corsMiddleware(platform::http::Handler next, std::string allowedOrigin,
                                       std::shared_ptr<FrontSecurity> security);

}  // namespace app
