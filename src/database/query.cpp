/*
 * Puts a caller's step name before an error's text, so the query helpers report failures in one
 * form.
 */
#include "database/query.h"

#include <string>

namespace database {

std::unexpected<platform::Error> FailWith(std::string_view prefix, platform::Error inner) {
  if (prefix.empty()) return std::unexpected(std::move(inner));
  std::string text;
  text.reserve(prefix.size() + 2 + inner.text.size());
  text.append(prefix).append(": ").append(inner.text);
  return platform::Fail(std::move(text));
}

}  // namespace database
