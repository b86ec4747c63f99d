// Splitting and decoding a request-target.
#pragma once

#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/http/message.h"

namespace platform::http {

struct Target {
  std::string rawPath;  // escaped path
  std::string path;     // decoded path
  std::string rawQuery;
  bool hasQuery = false;
};

// Parses an origin-form ("/a%20b?x=1") or absolute-form ("http://h/a")
// target. Fails on any other form and on a malformed percent escape.
[[nodiscard]] Result<Target> ParseTarget(std::string_view target);

// A request as framed off the wire, before its target is understood.
struct RawRequest {
  std::string method;
  std::string target;
  unsigned version = 11;  // 10 for HTTP/1.0, 11 for HTTP/1.1
  Headers headers;
  std::string body;
};

// The handler's view of a framed request: an HTTP/1.1 request must name its
// Host, and the target must parse. Fails when the request deserves a 400.
[[nodiscard]] Result<Request> BuildRequest(RawRequest raw, std::string remoteAddr);

// Parses one whole raw request (head and body) exactly as the server frames
// requests off a connection, then builds it. For tests and fuzzing.
[[nodiscard]] Result<Request> ParseRequest(std::string_view bytes, size_t headerLimit = 1 << 20,
                                           size_t bodyLimit = 32u << 20);

// Decodes %XX escapes; fails on a malformed one. '+' stays '+'.
[[nodiscard]] Result<std::string> PathUnescape(std::string_view text);
// The same for a query or form component, where '+' stands for a space.
[[nodiscard]] Result<std::string> QueryUnescape(std::string_view text);

}  // namespace platform::http
