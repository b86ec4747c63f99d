// How the JSON endpoints answer: a failure by its kind, an encoded reply.
#pragma once

#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/http/message.h"

namespace api {

// The one mapping from a failure's kind to the status it answers with.
int StatusOf(platform::ErrorKind kind);

// The plain-text error reply for `e`: its text, the status of its kind.
void Fail(platform::http::Response& w, const platform::Error& e);
// The same for a failure just made (platform::Invalid and the like).
inline void Fail(platform::http::Response& w, const std::unexpected<platform::Error>& e) { Fail(w, e.error()); }

// Writes an encoded JSON reply with status 200, or 500 with `what` and the
// failure when it could not be encoded. The text (megabytes for long lists)
// is handed over, not copied.
void WriteEncoded(platform::http::Response& w, platform::Result<std::string> text, std::string_view what);

// {"success":true}
void WriteSuccess(platform::http::Response& w);
// {"position_update":rebuilt,"success":true}: whether the change rebuilt
// the positions.
void WritePositionUpdate(platform::http::Response& w, bool rebuilt);

}  // namespace api
