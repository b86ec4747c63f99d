/*
 * Both reply writers share one helper that sets the content type and then any given status, so in
 * WriteJSON a given status is already set when encoding fails.
 */
#include "platform/json/reply.h"

namespace platform::json {
namespace {

void setHead(http::Response& w, std::optional<int> status) {
  w.headers.Set("Content-Type", "application/json");
  if (status) w.WriteHeader(*status);
}

}  // namespace

void WriteReply(http::Response& w, std::optional<int> status, std::string_view encoded) {
  setHead(w, status);
  w.Write(encoded);
}

Status WriteJSON(http::Response& w, std::optional<int> status, const Value& v) {
  setHead(w, status);
  auto text = Encode(v);
  if (!text) return std::unexpected(std::move(text.error()));
  w.Write(*text);
  return {};
}

}  // namespace platform::json
