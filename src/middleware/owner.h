// The owner check in front of the routes that write (and, when the
// dashboard is not public, the ones that read).
#pragma once

#include <string>

#include "platform/http/message.h"

namespace middleware {

// Whether `r` comes from the owner: its "session" cookie names a live
// session, or `apiToken` is not empty and the request carries
// "Authorization: Bearer <apiToken>" (compared in constant time).
bool IsOwner(const platform::http::Request& r, const std::string& apiToken);

// Replies 401 "authentication required" with "WWW-Authenticate: Bearer".
void RefuseStranger(platform::http::Response& w);

}  // namespace middleware
