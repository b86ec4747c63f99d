/*
 * Turns outcomes into HTTP replies: a failure passed to Fail becomes plain text with the status
 * StatusOf finds for its kind, and a success becomes JSON with status 200.
 */
#include "api/reply.h"

#include <utility>

#include "platform/http/json_reply.h"
#include "platform/http/reply.h"
#include "platform/json/reader.h"

namespace api {

int StatusOf(platform::ErrorKind kind) {
  switch (kind) {
    case platform::ErrorKind::InvalidInput: return 400;
    case platform::ErrorKind::NotFound: return 404;
    case platform::ErrorKind::Conflict: return 409;
    case platform::ErrorKind::Unavailable: return 503;
    // Leaves the switch so that internal failures, and a value outside the list, share the 500
    // below.
    case platform::ErrorKind::Internal: break;
  }
  return 500;
}

void Fail(platform::http::Response& w, const platform::Error& e) {
  platform::http::Error(w, e.text, StatusOf(e.kind));
}

void WriteEncoded(platform::http::Response& w, platform::Result<std::string> text, std::string_view what) {
  // An encoding failure answers 500 whatever its kind, before any header of the success reply is
  // set.
  if (!text) return platform::http::Error(w, std::string(what) + text.error().text, 500);
  w.headers.Set("Content-Type", "application/json");
  w.WriteHeader(200);
  w.body = std::move(*text);
}

void WriteSuccess(platform::http::Response& w) {
  (void)platform::http::WriteJSON(w, 200, platform::json::Value::Map{{"success", true}});
}

void WritePositionUpdate(platform::http::Response& w, bool rebuilt) {
  (void)platform::http::WriteJSON(w, 200,
                                  platform::json::Value::Map{{"position_update", rebuilt}, {"success", true}});
}

}  // namespace api
