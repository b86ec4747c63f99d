// The access rules every route gets from its pattern alone, so that a route
// added to the table later is covered without being named anywhere.
#pragma once

#include <cstddef>
#include <string_view>

#include "app/security.h"
#include "platform/http/message.h"

namespace app {

// Largest JSON body a write route takes.
inline constexpr size_t kMaxJsonBody = 64 << 10;

// Whether `pattern` ("POST /trade/add") names a method that writes:
// POST, PUT, PATCH or DELETE.
bool IsWritePattern(std::string_view pattern);

// Wraps the handler of `pattern` in the rules for its kind:
// - a write route refuses cross-site requests (403 "cross-site request
//   refused"); except for the login and logout routes it then needs the
//   owner (a session, or the API token) when API_TOKEN is set or the
//   dashboard is not public (401 "authentication required"), and a body of
//   at most kMaxJsonBody (413 "request body too large"; the import route
//   keeps its own cap);
// - any other route, when the dashboard is not public, needs the owner
//   too, except the login page, its stylesheet and the admin page (which
//   has its own guard); the catch-all page then redirects to "/login".
platform::http::Handler GuardRoute(std::string_view pattern, platform::http::Handler next,
                                   const SecuritySettings& settings);

}  // namespace app
