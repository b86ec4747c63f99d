// Encoding reply values as compact JSON text.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/error.h"
#include "platform/timetext/rfc3339.h"
#include "platform/timetext/time.h"

namespace platform::json {

// A streaming writer that appends compact JSON to one string. Commas and
// colons are placed by the writer; the caller supplies a well-formed
// sequence of calls (a Key before each object member's value).
//
// Records are objects whose keys come in field order, written from a table
// of their members, and lists go through one writer that writes a list with
// no elements as null, not [] (both in record.h).
//
// Apart from the growth of the output string, no call allocates.
class Writer {
 public:
  Writer() = default;

  // Reserves room for `bytes` of output up front.
  void Reserve(size_t bytes) { out_.reserve(bytes); }

  void Null();
  void Bool(bool v);
  void Int(int64_t v);
  void Uint(uint64_t v);
  // Shortest text that reads back as `v`: plain decimal for magnitudes in
  // [1e-6, 1e21), else exponent form ("1e+21", "1.5e-7"); -0 as "-0".
  // NaN and the infinities cannot be encoded and fail the writer.
  void Number(double v);
  // A number given as its JSON text, written as it is; the caller makes
  // sure that it is one (such as an exact decimal's shortest text).
  void NumberText(std::string_view text);
  // A JSON string; < > & U+2028 U+2029 are escaped, invalid UTF-8 bytes
  // become \ufffd.
  void String(std::string_view v);
  // RFC 3339 with the time's own offset ("Z" for UTC), fraction only when
  // non-zero. A year outside 0..9999 or an offset of 24 hours or more fails
  // the writer.
  void Time(const timetext::Time& v);

  void BeginObject();
  // The next member's key; its value follows with the next value call.
  void Key(std::string_view key);
  void EndObject();
  void BeginArray();
  void EndArray();

  // Whether an encoding failure has happened so far.
  bool Failed() const { return failure_.has_value(); }

  // The finished text plus one line feed, or the first encoding failure.
  [[nodiscard]] Result<std::string> Finish() &&;

 private:
  void separate() {
    if (needComma_) out_.push_back(',');
    needComma_ = false;
  }
  void failWith(std::string text);
  template <class Fill>
  void emit(size_t maxLen, Fill&& fill);

  static constexpr size_t kMaxNumber = 32;   // "-1.2345678901234567e-308" and the like
  static constexpr size_t kMaxTime = timetext::kRfc3339MaxSize + 2;  // and the quotes

  std::string out_;
  bool needComma_ = false;  // a value was just completed at the current level
  std::optional<Error> failure_;
};

// A reply value built in memory: null, boolean, integer, number, text, time,
// list or map. Maps are written with their keys in ascending byte order at
// every level; a list with no elements is written as null.
class Value {
 public:
  using List = std::vector<Value>;
  using Map = std::map<std::string, Value, std::less<>>;
  using Variant = std::variant<std::nullptr_t, bool, int64_t, uint64_t, double, std::string, timetext::Time, List, Map>;

  Value() = default;
  Value(std::nullptr_t) {}
  Value(bool v) : v_(v) {}
  template <std::signed_integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>)
  Value(T v) : v_(static_cast<int64_t>(v)) {}
  template <std::unsigned_integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>)
  Value(T v) : v_(static_cast<uint64_t>(v)) {}
  Value(double v) : v_(v) {}
  Value(std::string v) : v_(std::move(v)) {}
  Value(std::string_view v) : v_(std::string(v)) {}
  Value(const char* v) : v_(std::string(v)) {}
  Value(const timetext::Time& v) : v_(v) {}
  Value(List v) : v_(std::move(v)) {}
  Value(Map v) : v_(std::move(v)) {}

  const Variant& Get() const { return v_; }

 private:
  Variant v_;
};

// Writes `v` as the writer's next value.
void Write(Writer& w, const Value& v);

// `v` as JSON text plus one line feed, or the encoding failure.
[[nodiscard]] Result<std::string> Encode(const Value& v);

}  // namespace platform::json
