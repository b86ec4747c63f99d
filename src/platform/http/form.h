// URL-encoded form fields of a request: its body and its query string.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/error.h"
#include "platform/http/message.h"

namespace platform::http {

// Largest form body that is read; a longer one is refused.
inline constexpr size_t kMaxFormBody = 10485760;

// Decoded fields in the order they were found.
class Form {
 public:
  // The first value of `key`, or "" when there is none.
  std::string Get(std::string_view key) const;
  // Every value of `key`, in order.
  std::vector<std::string> Values(std::string_view key) const;
  void Add(std::string key, std::string value);

  const std::vector<std::pair<std::string, std::string>>& All() const { return fields_; }

 private:
  std::vector<std::pair<std::string, std::string>> fields_;
};

// Decodes "k=v&k2=v2" text: '+' is a space, %XX an escaped byte, a key
// without '=' has an empty value, empty pairs are skipped. Fails on a
// malformed escape or on any ';'.
[[nodiscard]] Result<Form> ParseUrlEncoded(std::string_view text);

// The form of `r`: for POST, PUT and PATCH the fields of an
// "application/x-www-form-urlencoded" body (media type in any case,
// parameters allowed), then those of the query string, so that for each key
// body values come first. A body of any other type, multipart included,
// contributes nothing; a request without "Content-Type" counts as
// "application/octet-stream". Fails on an unparseable "Content-Type", a form
// body over kMaxFormBody bytes, or a body or query that ParseUrlEncoded
// rejects.
[[nodiscard]] Result<Form> ParseForm(const Request& r);

// As ParseForm, failing alike, but keeping only the first value of each of
// `keys` (all fields when `keys` is empty): a form of a million fields
// costs no more memory than its body.
[[nodiscard]] Result<Form> ParseFormFields(const Request& r, std::span<const std::string_view> keys);

}  // namespace platform::http
