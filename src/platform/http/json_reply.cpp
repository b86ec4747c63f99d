/*
 * Fills a Response with JSON, setting the head through one helper before the body is written.
 */
#include "platform/http/json_reply.h"

namespace platform::http {
namespace {

void setHead(Response& w, std::optional<int> status) {
  w.headers.Set("Content-Type", "application/json");
  // This must come before Write, which would otherwise fix the status at 200.
  if (status) w.WriteHeader(*status);
}

}  // namespace

void WriteReply(Response& w, std::optional<int> status, std::string_view encoded) {
  setHead(w, status);
  w.Write(encoded);
}

platform::Status WriteJSON(Response& w, std::optional<int> status, const json::Value& v) {
  setHead(w, status);
  auto text = json::Encode(v);
  if (!text) return std::unexpected(std::move(text.error()));
  w.Write(*text);
  return {};
}

}  // namespace platform::http
