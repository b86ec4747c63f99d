/*
 * Wraps a handler so that each request is logged and given CORS headers, then refused, answered as
 * a preflight or passed on, with the security headers added last.
 */
#include "app/cors.h"

#include "platform/log/log.h"

namespace app {

platform::http::Handler corsMiddleware(platform::http::Handler next, std::string allowedOrigin) {
  return corsMiddleware(std::move(next), std::move(allowedOrigin), nullptr);
}

platform::http::Handler corsMiddleware(platform::http::Handler next, std::string allowedOrigin,
                                       std::shared_ptr<FrontSecurity> security) {
  return [next = std::move(next), origin = std::move(allowedOrigin), security = std::move(security)](
             const platform::http::Request& r, platform::http::Response& w) {
    std::string line = "Incoming request: ";
    line += platform::logging::EscapeControl(r.method);
    line += ' ';
    line += platform::logging::EscapeControl(r.path);
    line += " from ";
    line += platform::logging::EscapeControl(r.headers.Get("Origin").value_or(""));
    platform::logging::Log(line);

    // Set before the outcome is known, so refusals and preflight answers carry them too.
    w.headers.Set("Access-Control-Allow-Origin", origin);
    w.headers.Set("Access-Control-Allow-Methods", "GET, POST, PUT, DELETE, OPTIONS");
    w.headers.Set("Access-Control-Allow-Headers", "Content-Type, Authorization");
    const bool refused = security && security->Refuse(r, w);
    if (!refused && r.method == "OPTIONS") {
      w.WriteHeader(204);
    } else if (!refused) {
      next(r, w);
    }
    // Runs after the reply is made, since the policy depends on its Content-Type and body; a
    // refused request gets these headers as well.
    if (security) security->AddHeaders(w);
  };
}

}  // namespace app
