// Reading a request: from the message the HTTP parser framed off the wire to
// the Request that handlers see. The server and ParseRequest share it, so
// tests and the fuzzer take requests exactly as the server does.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "platform/error.h"
#include "platform/http/message.h"

namespace platform::http {

// A request as framed off the wire, before its target is understood.
struct RawRequest {
  std::string method;
  std::string target;
  unsigned version = 11;  // 10 for HTTP/1.0, 11 for HTTP/1.1
  Headers headers;
  std::string body;
};

// Moves a message framed by the parser (a Beast request with a string body)
// into a RawRequest. A template only so that this header needs no Beast.
template <class Framed>
RawRequest ToRawRequest(Framed&& req) {
  RawRequest raw;
  raw.method = std::string(req.method_string());
  raw.target = std::string(req.target());
  raw.version = req.version();
  for (const auto& field : req) raw.headers.Add(field.name_string(), field.value());
  raw.body = std::move(req.body());
  return raw;
}

// The handler's view of a framed request: an HTTP/1.1 request must name its
// Host, a request with a Transfer-Encoding must end in chunked, and the
// target must parse. Fails when the request deserves a 400.
[[nodiscard]] Result<Request> BuildRequest(RawRequest raw, std::string remoteAddr);

// Parses one whole raw request (head and body) exactly as the server frames
// requests off a connection, then builds it. For tests and fuzzing.
[[nodiscard]] Result<Request> ParseRequest(std::string_view bytes, size_t headerLimit = 1 << 20,
                                           size_t bodyLimit = 32u << 20);

}  // namespace platform::http
