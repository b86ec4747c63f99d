// The JSON side of the reply operations: decode a request body and write a
// JSON reply. The plain-text error reply is platform::http::Error.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <type_traits>

#include "platform/error.h"
#include "platform/http/message.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace platform::json {

// Decodes the request body into `record` (see Decode); on failure the
// record should be discarded.
template <class R>
[[nodiscard]] Status DecodeBody(const http::Request& r, R& record,
                                std::span<const Field<std::type_identity_t<R>>> fields) {
  return Decode(r.body, record, fields);
}

// Sets "Content-Type: application/json", sends `status` if given (else 200
// on writing) and writes `encoded`, which already ends in a line feed (as
// Writer::Finish and Encode give it), as the body in one write.
void WriteReply(http::Response& w, std::optional<int> status, std::string_view encoded);

// Sets "Content-Type: application/json" and the status if given, then
// encodes `v` in memory and writes it with one line feed. When `v` cannot
// be encoded nothing is written and the failure is returned; the caller may
// still send http::Error, which replaces the content type (and the status,
// when none was given here).
[[nodiscard]] Status WriteJSON(http::Response& w, std::optional<int> status, const Value& v);

}  // namespace platform::json
