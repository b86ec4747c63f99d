// JSON over HTTP: decode a request body and write a JSON reply. The
// plain-text error reply is Error in reply.h.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <type_traits>

#include "platform/error.h"
#include "platform/http/message.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace platform::http {

// Decodes the request body into `record` (see json::Decode); on failure the
// record should be discarded.
template <class R>
[[nodiscard]] platform::Status DecodeBody(const Request& r, R& record,
                                std::span<const json::Field<std::type_identity_t<R>>> fields) {
  return json::Decode(r.body, record, fields);
}

// Sets "Content-Type: application/json", sends `status` if given (else 200
// on writing) and writes `encoded`, which already ends in a line feed (as
// Writer::Finish and Encode give it), as the body in one write.
void WriteReply(Response& w, std::optional<int> status, std::string_view encoded);

// Sets "Content-Type: application/json" and the status if given, then
// encodes `v` in memory and writes it with one line feed. When `v` cannot
// be encoded nothing is written and the failure is returned; the caller may
// still send http::Error, which replaces the content type (and the status,
// when none was given here).
[[nodiscard]] platform::Status WriteJSON(Response& w, std::optional<int> status, const json::Value& v);

}  // namespace platform::http
