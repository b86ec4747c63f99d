#include "app/cors.h"

#include "platform/log/log.h"

namespace app {

platform::http::Handler corsMiddleware(platform::http::Handler next, std::string allowedOrigin) {
  return [next = std::move(next), origin = std::move(allowedOrigin)](
             const platform::http::Request& r, platform::http::Response& w) {
    std::string line = "Incoming request: ";
    line += platform::logging::EscapeControl(r.method);
    line += ' ';
    line += platform::logging::EscapeControl(r.path);
    line += " from ";
    line += platform::logging::EscapeControl(r.headers.Get("Origin").value_or(""));
    platform::logging::Log(line);

    w.headers.Set("Access-Control-Allow-Origin", origin);
    w.headers.Set("Access-Control-Allow-Methods", "GET, POST, PUT, DELETE, OPTIONS");
    w.headers.Set("Access-Control-Allow-Headers", "Content-Type, Authorization");
    if (r.method == "OPTIONS") {
      w.WriteHeader(204);
      return;
    }
    next(r, w);
  };
}

}  // namespace app
