// Splitting and decoding a request-target.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/error.h"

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

// The authority ("host[:port]") of an absolute-form target
// ("http://h:8080/a" gives "h:8080"); none for any other form.
[[nodiscard]] std::optional<std::string_view> TargetAuthority(std::string_view target);

// Decodes %XX escapes; fails on a malformed one. '+' stays '+'.
[[nodiscard]] Result<std::string> PathUnescape(std::string_view text);
// The same for a query or form component, where '+' stands for a space.
[[nodiscard]] Result<std::string> QueryUnescape(std::string_view text);

}  // namespace platform::http
