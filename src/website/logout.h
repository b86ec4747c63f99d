// The logout endpoint.
#pragma once

#include "platform/http/message.h"

namespace website {

// The handler for "POST /auth/logout": forgets the session named by the
// "session" cookie (if any), clears the cookie and sends the browser to
// "/login": "HX-Redirect" with 200 for an htmx request ("HX-Request: true"),
// a 303 otherwise.
platform::http::Handler LogoutHandler();

}  // namespace website
