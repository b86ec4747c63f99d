/*
 * Ends a session: forgets the one the cookie names, then clears the cookie and redirects, even if
 * there was none.
 */
#include "website/logout.h"

#include "middleware/session.h"
#include "platform/http/cookie.h"
#include "platform/http/reply.h"

namespace website {

platform::http::Handler LogoutHandler() {
  return [](const platform::http::Request& r, platform::http::Response& w) {
    if (auto token = platform::http::ReadCookie(r, "session")) middleware::RemoveSession(*token);
    w.headers.Add("Set-Cookie", middleware::ClearingSessionCookie());
    // A 303 would be followed inside htmx's background request, without the page itself moving.
    if (r.headers.Get("HX-Request") == "true") {
      w.headers.Set("HX-Redirect", "/login");
      w.WriteHeader(200);
      return;
    }
    platform::http::Redirect(r, w, "/login", 303);
  };
}

}  // namespace website
