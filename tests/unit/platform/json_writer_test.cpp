/*
 * Checks JSON text byte for byte, both as Encode renders a whole Value and as a caller builds it
 * call by call on a Writer. The table tests send each input through one helper that strips the
 * closing line feed and turns a failed encoding into the text FAIL, so good and bad inputs can
 * share a table. The Writer tests make their calls in document order and then take the text or the
 * error from Finish. The last group puts encoded text into an HTTP response and checks status,
 * headers and body, including what stays untouched when encoding fails.
 */
#include "platform/json/writer.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "platform/http/message.h"
#include "platform/http/reply.h"
#include "platform/http/json_reply.h"

namespace {

using platform::json::Encode;
using platform::json::Value;
using platform::json::Writer;
using platform::timetext::Time;

// The encoded text of one value, without its line feed, or "FAIL".
std::string encoded(const Value& v) {
  auto r = Encode(v);
  if (!r) return "FAIL";
  EXPECT_FALSE(r->empty());
  // The closing line feed is part of every successful encoding; checking and dropping it here lets
  // the tables leave it out.
  EXPECT_EQ(r->back(), '\n');
  r->pop_back();
  return *r;
}

TEST(JsonWriter, Numbers) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double v;
    const char* want;
  } cases[] = {
      {0.0, "0"},
      {-0.0, "-0"},
      {0.1, "0.1"},
      {100, "100"},
      {2.5, "2.5"},
      {-2.5, "-2.5"},
      {123456.789, "123456.789"},
      {1e20, "100000000000000000000"},
      {123456789012345680000.0, "123456789012345680000"},
      {1e21, "1e+21"},
      {-1e21, "-1e+21"},
      {1.5e300, "1.5e+300"},
      {0.000001, "0.000001"},
      {0.0000012345, "0.0000012345"},
      {0.0000001, "1e-7"},
      {0.00000015, "1.5e-7"},
      {1e-10, "1e-10"},
      {-1e-10, "-1e-10"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {std::numeric_limits<double>::denorm_min(), "5e-324"},
      {std::numeric_limits<double>::min(), "2.2250738585072014e-308"},
      {9007199254740993.0, "9007199254740992"},
      {0.30000000000000004, "0.30000000000000004"},
      {std::nan(""), "FAIL"},
      {inf, "FAIL"},
      {-inf, "FAIL"},
  };
  for (const auto& c : cases) EXPECT_EQ(encoded(c.v), c.want) << c.want;
}

// The 64-bit extremes must keep every digit. A detour through double, with its 53-bit significand,
// would round INT64_MAX and UINT64_MAX.
TEST(JsonWriter, Integers) {
  const struct {
    Value v;
    const char* want;
  } cases[] = {
      {0, "0"},
      {-7, "-7"},
      {int64_t{INT64_MAX}, "9223372036854775807"},
      {int64_t{INT64_MIN}, "-9223372036854775808"},
      {uint64_t{UINT64_MAX}, "18446744073709551615"},
      {uint32_t{42}, "42"},
      {true, "true"},
      {false, "false"},
      {nullptr, "null"},
      {Value(), "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(encoded(c.v), c.want) << c.want;
}

TEST(JsonWriter, Text) {
  const struct {
    // A std::string keeps the row that starts with a zero byte whole, since its length of 3 is
    // given explicitly; a char pointer would end at once.
    std::string in;
    const char* want;
  } cases[] = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {"<b>&", R"("\u003cb\u003e\u0026")"},
      {"\"quoted\" \\ back", R"("\"quoted\" \\ back")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"\x0b\x1b", R"("\u000b\u001b")"},
      {"\x7f/'", "\"\x7f/'\""},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\""},
      {"\xEF\xBF\xBD", "\"\xEF\xBF\xBD\""},  // a real U+FFFD stays as it is
      {"\xE2\x80\xA8\xE2\x80\xA9", R"("\u2028\u2029")"},
      {"a\xFF" "b", R"("a\ufffdb")"},
      {"\xC0\xAF", R"("\ufffd\ufffd")"},
      {"\xE2\x82", R"("\ufffd\ufffd")"},
      {"\xE2\x82x", R"("\ufffd\ufffdx")"},
      {"\xED\xA0\x80", R"("\ufffd\ufffd\ufffd")"},
      {"\xF4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},
      {"\x80", R"("\ufffd")"},
  };
  for (const auto& c : cases) EXPECT_EQ(encoded(c.in), c.want) << c.want;
}

// Fractions lose their trailing zeros, so 1000 ns prints as .000001, and a zero offset prints as
// Z. Offsets are given in seconds but print whole minutes, cut toward zero: 3630 gives +01:00 and
// -86399 gives -23:59. A year outside 0 to 9999 fails, as does an offset of a full day or more.
TEST(JsonWriter, Times) {
  const struct {
    Time t;
    const char* want;
  } cases[] = {
      {Time::FromCivil(2024, 5, 1, 12, 0, 0, 0, 0), R"("2024-05-01T12:00:00Z")"},
      {Time::FromCivil(2024, 5, 1, 12, 0, 0, 500000000, 7200), R"("2024-05-01T12:00:00.5+02:00")"},
      {Time::FromCivil(2024, 5, 1, 7, 30, 5, 0, -19800), R"("2024-05-01T07:30:05-05:30")"},
      {Time::FromCivil(1999, 12, 31, 23, 59, 59, 123456789, 0), R"("1999-12-31T23:59:59.123456789Z")"},
      {Time::FromCivil(2024, 1, 2, 3, 4, 5, 1000, 0), R"("2024-01-02T03:04:05.000001Z")"},
      {Time(), R"("0001-01-01T00:00:00Z")"},
      {Time::FromCivil(0, 1, 1, 0, 0, 0, 0, 0), R"("0000-01-01T00:00:00Z")"},
      {Time::FromCivil(9999, 12, 31, 23, 59, 59, 0, 0), R"("9999-12-31T23:59:59Z")"},
      {Time::FromCivil(2024, 5, 1, 12, 0, 0, 0, 3600 + 30), R"("2024-05-01T12:00:00+01:00")"},
      {Time::FromCivil(2024, 5, 1, 12, 0, 0, 0, 86399), R"("2024-05-01T12:00:00+23:59")"},
      {Time::FromCivil(2024, 5, 1, 12, 0, 0, 0, -86399), R"("2024-05-01T12:00:00-23:59")"},
      {Time::FromCivil(10000, 1, 1, 0, 0, 0, 0, 0), "FAIL"},
      {Time::FromCivil(-1, 12, 31, 0, 0, 0, 0, 0), "FAIL"},
      {Time::FromCivil(2024, 5, 1, 12, 0, 0, 0, 86400), "FAIL"},
      {Time::FromCivil(2024, 5, 1, 12, 0, 0, 0, -90000), "FAIL"},
  };
  for (const auto& c : cases) EXPECT_EQ(encoded(c.t), c.want) << c.want;
}

// Keys come out sorted by byte value at every depth, whatever order the map was written in: B
// (0x42), _ (0x5F), a (0x61), then ab, b and the non-ASCII key. An empty List encodes as null, but
// an empty Map as {}. A value that cannot be encoded fails the whole document, however deep it
// sits.
TEST(JsonWriter, MapsAndLists) {
  const struct {
    const char* name;
    Value v;
    const char* want;
  } cases[] = {
      {"reply object", Value::Map{{"status", "created"}, {"id", 7}}, R"({"id":7,"status":"created"})"},
      {"byte order", Value::Map{{"b", 1}, {"B", 2}, {"a", 3}, {"_", 4}, {"\xC3\xA9", 5}, {"ab", 6}},
       "{\"B\":2,\"_\":4,\"a\":3,\"ab\":6,\"b\":1,\"\xC3\xA9\":5}"},
      {"nested maps sorted",
       Value::Map{{"z", Value::Map{{"y", 1}, {"x", 2}}}, {"database", Value::Map{{"status", "up"}, {"open", 1}}}},
       R"({"database":{"open":1,"status":"up"},"z":{"x":2,"y":1}})"},
      {"empty map", Value::Map{}, "{}"},
      {"empty list", Value::List{}, "null"},
      {"empty list in map", Value::Map{{"list", Value::List{}}}, R"({"list":null})"},
      {"list", Value::List{1, "two", 3.5, nullptr, Value::List{}, Value::List{false}},
       R"([1,"two",3.5,null,null,[false]])"},
      {"key escaped", Value::Map{{"<k>", true}}, R"({"\u003ck\u003e":true})"},
      {"failure inside", Value::Map{{"a", 1}, {"b", Value::List{std::nan("")}}}, "FAIL"},
  };
  for (const auto& c : cases) EXPECT_EQ(encoded(c.v), c.want) << c.name;
}

// Unlike a Map, the Writer keeps keys in call order, and its empty array is [] rather than null.
// The caller never writes commas: two records and a bare number in one array show that they are
// placed between elements and between members, and not after a key or an opening bracket.
TEST(JsonWriter, StreamingRecordsAndCommas) {
  Writer w;
  w.BeginArray();
  for (int i = 0; i < 2; ++i) {
    w.BeginObject();
    w.Key("Symbol");
    w.String(i == 0 ? "A" : "B");
    w.Key("Shares");
    w.Int(i + 1);
    w.Key("Tags");
    w.BeginArray();
    w.EndArray();
    w.Key("Inner");
    w.BeginObject();
    w.EndObject();
    w.Key("Date");
    w.Time(Time::FromCivil(2024, 5, 1, 12, 0, 0, 0, 0));
    w.EndObject();
  }
  w.Uint(3);
  w.EndArray();
  // Finish is called on an rvalue, so the Writer is given up here and not used again.
  auto text = std::move(w).Finish();
  ASSERT_TRUE(text);
  EXPECT_EQ(*text,
            R"([{"Symbol":"A","Shares":1,"Tags":[],"Inner":{},"Date":"2024-05-01T12:00:00Z"},)"
            R"({"Symbol":"B","Shares":2,"Tags":[],"Inner":{},"Date":"2024-05-01T12:00:00Z"},3])"
            "\n");
}

// Calls after a failure are still accepted, so a caller may check once at the end. The
// out-of-range year fails before the NaN does, and the error must still speak of the year.
TEST(JsonWriter, FirstFailureIsKept) {
  Writer w;
  w.BeginArray();
  w.Number(1);
  w.Time(Time::FromCivil(10000, 1, 1, 0, 0, 0, 0, 0));
  w.Number(std::nan(""));
  w.EndArray();
  EXPECT_TRUE(w.Failed());
  auto text = std::move(w).Finish();
  ASSERT_FALSE(text);
  EXPECT_NE(text.error().text.find("year"), std::string::npos) << text.error().text;
}

// Every finite double written by the number rule reads back as itself, and
// uses exponent form exactly outside [1e-6, 1e21).
TEST(JsonWriter, NumbersRoundTrip) {
  // A fixed seed makes a failing value come up again on the next run.
  std::mt19937_64 rng(20240501);
  int checked = 0;
  while (checked < 200000) {
    // Random bit patterns spread over all exponents, so tiny and huge values are as common as
    // everyday ones. Infinities and NaNs also turn up; they are skipped without being counted.
    const double v = std::bit_cast<double>(rng());
    if (!std::isfinite(v)) continue;
    ++checked;
    Writer w;
    w.Number(v);
    auto text = std::move(w).Finish();
    ASSERT_TRUE(text);
    text->pop_back();
    double back = 0;
    const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), back);
    ASSERT_EQ(ec, std::errc()) << *text;
    ASSERT_EQ(end, text->data() + text->size()) << *text;
    // Comparing bits rather than values also catches a lost minus sign, because -0.0 == 0.0 holds.
    ASSERT_EQ(std::bit_cast<uint64_t>(back), std::bit_cast<uint64_t>(v)) << *text;
    const double mag = std::fabs(v);
    // Zero lies below 1e-6 yet is written plainly, so it needs its own case.
    const bool plain = mag == 0 || (mag >= 1e-6 && mag < 1e21);
    ASSERT_EQ(text->find('e') == std::string::npos, plain) << *text;
  }
}

TEST(JsonReply, WriteJSONSetsTypeStatusAndBody) {
  platform::http::Response w;
  ASSERT_TRUE(platform::http::WriteJSON(w, 201, Value::Map{{"status", "created"}, {"id", 3}}));
  EXPECT_EQ(w.status, 201);
  EXPECT_EQ(w.headers.Get("Content-Type"), "application/json");
  EXPECT_EQ(w.body, "{\"id\":3,\"status\":\"created\"}\n");
}

// No status given means 200. The Content-Type set beforehand must be replaced, not joined by a
// second one, hence the count of values.
TEST(JsonReply, WriteJSONWithoutStatusAnswers200) {
  platform::http::Response w;
  w.headers.Set("Content-Type", "text/html");
  ASSERT_TRUE(platform::http::WriteJSON(w, std::nullopt, Value::List{}));
  EXPECT_EQ(w.status, 200);
  EXPECT_EQ(w.headers.Values("Content-Type").size(), 1u);
  EXPECT_EQ(w.headers.Get("Content-Type"), "application/json");
  EXPECT_EQ(w.body, "null\n");
}

// Encoding has to finish before the response is touched. With status still 0 and the body empty,
// the handler can answer with a plain-text 500 instead.
TEST(JsonReply, EncodingFailureWritesNothingAndLeavesRoomForError) {
  platform::http::Response w;
  const auto st = platform::http::WriteJSON(w, std::nullopt, Value::List{std::nan("")});
  ASSERT_FALSE(st);
  EXPECT_EQ(w.status, 0);
  EXPECT_EQ(w.body, "");
  platform::http::Error(w, "Failed to encode trades: " + st.error().text, 500);
  EXPECT_EQ(w.status, 500);
  EXPECT_EQ(w.headers.Get("Content-Type"), "text/plain; charset=utf-8");
}

// WriteReply takes text that is already encoded and sends it unchanged, including the line feed
// that Finish added.
TEST(JsonReply, WriteReplyWritesEncodedText) {
  Writer jw;
  jw.BeginArray();
  jw.Int(1);
  jw.EndArray();
  auto text = std::move(jw).Finish();
  ASSERT_TRUE(text);
  platform::http::Response w;
  platform::http::WriteReply(w, std::nullopt, *text);
  EXPECT_EQ(w.status, 200);
  EXPECT_EQ(w.headers.Get("Content-Type"), "application/json");
  EXPECT_EQ(w.body, "[1]\n");
}

}  // namespace
