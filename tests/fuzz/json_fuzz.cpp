// The JSON body reader: Decode into a record with a field of every kind,
// Validate and ReadTree. What Decode or ReadTree accepts must be valid JSON,
// Decode's texts valid UTF-8, and writing the record (or tree) back out and
// reading that must give it back.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "check.h"
#include "platform/json/reader.h"
#include "platform/json/utf8.h"
#include "platform/json/writer.h"

namespace {

namespace json = platform::json;

struct Record {
  int64_t count = 0;
  double price = 0;
  std::string symbol;
  platform::timetext::Time date;
  std::string label;  // its key needs case folding beyond ASCII
};

constexpr json::Field<Record> kFields[] = {
    {"count", &Record::count}, {"price", &Record::price}, {"symbol", &Record::symbol},
    {"date", &Record::date},   {"größe", &Record::label},
};

bool validUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const auto r = json::utf8::Decode(s, i);
    if (r.value == json::utf8::kReplacement && r.size == 1) return false;  // an invalid byte
    i += r.size;
  }
  return true;
}

bool sameDouble(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

std::string encode(const Record& r) {
  json::Writer w;
  w.BeginObject();
  w.Key("count");
  w.Int(r.count);
  w.Key("price");
  w.Number(r.price);
  w.Key("symbol");
  w.String(r.symbol);
  w.Key("date");
  w.Time(r.date);
  w.Key("größe");
  w.String(r.label);
  w.EndObject();
  auto text = std::move(w).Finish();
  FUZZ_CHECK(text.has_value());  // every decoded value can be written
  return *text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const bool valid = json::Validate(body).has_value();

  // A tree is read only from valid JSON, and written out reads back the same.
  if (auto tree = json::ReadTree(body)) {
    FUZZ_CHECK(valid);
    if (auto text = json::Encode(*tree)) {
      auto again = json::ReadTree(*text);
      FUZZ_CHECK(again.has_value());
      auto twice = json::Encode(*again);
      FUZZ_CHECK(twice.has_value() && *twice == *text);
    }
  }

  Record r;
  if (!json::Decode(body, r, kFields)) return 0;
  FUZZ_CHECK(valid);
  FUZZ_CHECK(validUtf8(r.symbol));
  FUZZ_CHECK(validUtf8(r.label));

  const std::string text = encode(r);
  FUZZ_CHECK(json::Validate(text).has_value());
  Record back;
  FUZZ_CHECK(json::Decode(text, back, kFields).has_value());
  FUZZ_CHECK(back.count == r.count);
  FUZZ_CHECK(sameDouble(back.price, r.price));
  FUZZ_CHECK(back.symbol == r.symbol);
  FUZZ_CHECK(back.date == r.date);
  FUZZ_CHECK(back.label == r.label);
  return 0;
}
