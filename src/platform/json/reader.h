// Decoding a JSON request body into a request record, described once by a
// table of its fields.
//
//   constexpr json::Field<CurrencyInput> kCurrencyFields[] = {
//       {"code", &CurrencyInput::Code},
//       {"name", &CurrencyInput::Name},
//   };
//   CurrencyInput in;
//   if (!json::Decode(body, in, kCurrencyFields)) { ... 400 ... }
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <optional>
#include <variant>
#include <vector>

#include "platform/error.h"
#include "platform/json/writer.h"
#include "platform/timetext/time.h"

namespace platform::json {

// The JSON form a field takes: an integer literal within int64, any number,
// a string, an RFC 3339 date-time string, any number kept as written, or
// true or false (into an optional, which stays empty when the key is absent).
enum class Kind { Int, Number, Text, Time, Decimal, Bool };

// A JSON number exactly as the body wrote it ("2.5", "1e3"), for values a
// double cannot hold exactly.
struct Decimal {
  std::string text;
};

namespace detail {

// One field of one record object, bound to its storage.
struct Binding {
  std::string_view key;
  Kind kind = Kind::Int;
  void* target = nullptr;  // int64_t, double, std::string, timetext::Time, Decimal or optional<bool> by `kind`
};

// The record-independent decoder behind Decode.
[[nodiscard]] Status DecodeBound(std::string_view body, std::span<const Binding> fields);

}  // namespace detail

// One JSON key of record type R and the member it fills.
template <class R>
struct Field {
  std::string_view key;
  // Alternatives in the order of Kind.
  std::variant<int64_t R::*, double R::*, std::string R::*, timetext::Time R::*, Decimal R::*,
               std::optional<bool> R::*>
      member;

  constexpr Field(std::string_view k, int64_t R::*m) : key(k), member(m) {}
  constexpr Field(std::string_view k, double R::*m) : key(k), member(m) {}
  constexpr Field(std::string_view k, std::string R::*m) : key(k), member(m) {}
  constexpr Field(std::string_view k, timetext::Time R::*m) : key(k), member(m) {}
  constexpr Field(std::string_view k, Decimal R::*m) : key(k), member(m) {}
  constexpr Field(std::string_view k, std::optional<bool> R::*m) : key(k), member(m) {}

  constexpr Kind kind() const { return static_cast<Kind>(member.index()); }

  // This field of `record`; the binding refers into `record`.
  detail::Binding Bind(R& record) const {
    void* target = std::visit([&](auto m) -> void* { return &(record.*m); }, member);
    return detail::Binding{key, kind(), target};
  }
};

// Decodes the one JSON value at the start of `body` (after white space) into
// `record`; whatever follows that value is ignored.
//
// The value must be an object or null. An object's members fill the fields
// whose key matches exactly or, failing that, under simple case folding;
// unknown members are skipped, a repeated key is stored again, and a null
// member leaves its field as it was. Empty or cut-short input, a syntax
// error, nesting deeper than 512, a value of the wrong JSON type for its
// field, an integer with a fraction or exponent or outside int64, a number
// too large for a double and a malformed time all fail. On failure `record`
// may be partly filled and should be discarded.
template <class R>
[[nodiscard]] Status Decode(std::string_view body, R& record,
                            std::span<const Field<std::type_identity_t<R>>> fields) {
  constexpr size_t kInline = 32;
  if (fields.size() <= kInline) {
    std::array<detail::Binding, kInline> bound;
    for (size_t i = 0; i < fields.size(); ++i) bound[i] = fields[i].Bind(record);
    return detail::DecodeBound(body, std::span<const detail::Binding>(bound.data(), fields.size()));
  }
  std::vector<detail::Binding> bound;
  bound.reserve(fields.size());
  for (const auto& f : fields) bound.push_back(f.Bind(record));
  return detail::DecodeBound(body, bound);
}

// Checks that `body` starts (after white space) with one syntactically
// valid JSON value nested at most 512 deep; what follows it is ignored.
[[nodiscard]] Status Validate(std::string_view body);

// The one JSON value at the start of `body` as a tree: strings, numbers (as
// doubles), booleans, null, lists and maps (a repeated key keeps its last
// value). What follows the value is ignored; the failures of Decode apply.
[[nodiscard]] Result<Value> ReadTree(std::string_view body);

}  // namespace platform::json
