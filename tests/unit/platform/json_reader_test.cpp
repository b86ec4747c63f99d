/*
 * Checks the JSON reader by way of its four entry points and the key comparison they lean on.
 * Decode fills a record through a table that ties key names to members, Validate checks syntax
 * alone, and ReadTree builds a free-form value that is written back with Encode for comparison.
 * EqualFold is tested by itself because keys are matched by folding case. The tables share some
 * rules: reading ends with the first complete value, nesting is limited, and malformed input gives
 * an error with a text.
 */
#include "platform/json/reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/json/fold.h"

namespace {

using platform::json::Decode;
using platform::json::Field;
using platform::timetext::Time;

// Shaped like the trade request: every kind of field once or more.
struct Rec {
  std::string symbol;
  // The numbers start at zero, so a record that no key has touched equals the {} used as the
  // expected result.
  int64_t shares = 0;
  int64_t product = 0;
  double price = 0;
  std::string currency;
  Time date;
  Time payment;

  // Compares all the members at once, so a value that lands in the wrong one fails the case too.
  bool operator==(const Rec&) const = default;
};

// Keys are matched to these names with case folded, even beyond ASCII: the long s C5 BF finds the
// "s" of symbol. A later duplicate wins although its case differs, so "shares":1 followed by
// "SHARES":5 gives 5. A key that matches nothing is skipped, but its value must still be
// well-formed, and a known name nested inside that value has no effect.
constexpr Field<Rec> kRecFields[] = {
    {"symbol", &Rec::symbol},          {"shares", &Rec::shares}, {"product", &Rec::product},
    {"price", &Rec::price},            {"currency_code", &Rec::currency}, {"date", &Rec::date},
    {"payment_date", &Rec::payment},
};

// Sets one member and leaves the rest at their defaults, as the other helpers do, so a case also
// shows that nothing else was written.
Rec withSymbol(std::string s) {
  Rec r;
  r.symbol = std::move(s);
  return r;
}
// Expected record of the integer cases. The number must be spelled as an integer, so 1.0 and 1e3
// are refused although their values are whole, and one step past either end of int64_t is an error
// instead of a wrapped value.
Rec withShares(int64_t n) {
  Rec r;
  r.shares = n;
  return r;
}
// Expected record of the floating-point cases. Too large a value is an error, while too small a
// value becomes zero. The value decides, not the exponent alone: 100000e-400 is 1e-395, which is
// still far below the smallest double, 5e-324.
Rec withPrice(double p) {
  Rec r;
  r.price = p;
  return r;
}
// Expected record of the time cases. The civil fields are those written in the text, and the last
// argument of FromCivil is the offset in seconds: +02:00 is 7200, and -05:30 is -(5 * 3600 + 30 *
// 60) = -19800.
Rec withDate(Time t) {
  Rec r;
  r.date = t;
  return r;
}

struct DecodeCase {
  const char* name;
  std::string body;
  bool ok;
  Rec want;  // checked only when ok
};

// Puts depth arrays inside one object, so the whole text nests depth + 1 levels: nested(511)
// reaches 512 and is accepted, nested(512) reaches 513 and is refused. The shares member behind
// the arrays shows that reading picks up at the right place after a skipped value.
std::string nested(int depth) {
  return "{\"x\":" + std::string(depth, '[') + std::string(depth, ']') + ",\"shares\":7}";
}

// Decode accepts only an object or null at the top. It stops at the end of that value, so
// "{\"shares\":2} trailing {" passes with the rest unread, whereas text that ends too early fails.
// A null changes nothing, neither as the whole body nor as a member: "shares":4 followed by
// "shares":null keeps 4.
TEST(JsonDecode, Table) {
  const std::vector<DecodeCase> cases = {
      // Where the value starts and ends.
      {"empty body", "", false, {}},
      {"white space only", " \t\r\n ", false, {}},
      {"null", "null", true, {}},
      {"null with text after", "  null garbage", true, {}},
      {"cut-short null", "nul", false, {}},
      {"empty object", "{}", true, {}},
      {"object then text", "{\"shares\":2} trailing {", true, withShares(2)},
      {"object then object", "{\"shares\":2}{\"shares\":3}", true, withShares(2)},
      {"white space between tokens", " \t\n{ \"shares\" : 2 ,\r\n \"symbol\" : \"X\" } ", true,
       [] {
         // Built by a lambda called on the spot, because this case expects two members and each
         // helper sets just one.
         Rec r = withShares(2);
         r.symbol = "X";
         return r;
       }()},
      {"cut short after colon", "{\"shares\":", false, {}},
      {"cut short after value", "{\"shares\":2", false, {}},
      {"cut short after comma", "{\"shares\":2,", false, {}},
      {"cut short in string", "{\"symbol\":\"ab", false, {}},
      {"cut short in key", "{\"sym", false, {}},
      {"lone brace", "{", false, {}},
      // Top-level values other than object and null.
      {"array", "[1]", false, {}},
      {"string", "\"x\"", false, {}},
      {"number", "2", false, {}},
      {"true", "true", false, {}},
      {"false", "false", false, {}},
      // Syntax errors.
      {"trailing comma", "{\"shares\":2,}", false, {}},
      {"unquoted key", "{shares:2}", false, {}},
      {"single quotes", "{'shares':2}", false, {}},
      {"missing colon", "{\"shares\" 2}", false, {}},
      {"missing comma", "{\"shares\":2 \"price\":1}", false, {}},
      {"byte order mark", "\xEF\xBB\xBF{}", false, {}},
      {"leading zero", "{\"shares\":01}", false, {}},
      {"plus sign", "{\"price\":+1}", false, {}},
      {"bare fraction", "{\"price\":.5}", false, {}},
      {"point without digits", "{\"price\":1.}", false, {}},
      {"exponent without digits", "{\"price\":1e}", false, {}},
      {"minus alone", "{\"price\":-}", false, {}},
      {"control byte in string", "{\"symbol\":\"a\tb\"}", false, {}},
      {"unknown escape", "{\"symbol\":\"a\\qb\"}", false, {}},
      {"short unicode escape", "{\"symbol\":\"\\u12\"}", false, {}},
      // Integers.
      {"integer", "{\"shares\":2}", true, withShares(2)},
      {"integer 1.0", "{\"shares\":1.0}", false, {}},
      {"integer 1e3", "{\"shares\":1e3}", false, {}},
      {"integer as string", "{\"shares\":\"1\"}", false, {}},
      {"negative zero integer", "{\"shares\":-0}", true, withShares(0)},
      {"largest integer", "{\"shares\":9223372036854775807}", true, withShares(INT64_MAX)},
      {"smallest integer", "{\"shares\":-9223372036854775808}", true, withShares(INT64_MIN)},
      {"integer too large", "{\"shares\":9223372036854775808}", false, {}},
      {"integer too small", "{\"shares\":-9223372036854775809}", false, {}},
      {"integer as true", "{\"shares\":true}", false, {}},
      {"integer as array", "{\"shares\":[]}", false, {}},
      {"integer as object", "{\"shares\":{}}", false, {}},
      // Numbers.
      {"number", "{\"price\":2.5}", true, withPrice(2.5)},
      {"number from integer", "{\"price\":100}", true, withPrice(100)},
      {"number with exponent", "{\"price\":1.5E-2}", true, withPrice(0.015)},
      {"number overflow", "{\"price\":1e400}", false, {}},
      {"negative number overflow", "{\"price\":-1e400}", false, {}},
      {"long mantissa overflow", "{\"price\":0.000000000000000000000000001e336}", false, {}},
      {"number underflow", "{\"price\":1e-400}", true, withPrice(0)},
      {"fractional underflow", "{\"price\":0.0000000001e-399}", true, withPrice(0)},
      {"large mantissa still underflows", "{\"price\":100000e-400}", true, withPrice(0)},
      {"denormal", "{\"price\":5e-324}", true, withPrice(4.9406564584124654e-324)},
      {"number as string", "{\"price\":\"1\"}", false, {}},
      {"number as false", "{\"price\":false}", false, {}},
      // Texts.
      {"text", "{\"symbol\":\"AAPL\"}", true, withSymbol("AAPL")},
      {"text escapes", R"({"symbol":"\"\\\/\b\f\n\r\t"})", true, withSymbol("\"\\/\b\f\n\r\t")},
      {"text unicode escape", R"({"symbol":"\u00e9\u20AC"})", true, withSymbol("\xC3\xA9\xE2\x82\xAC")},
      {"text raw UTF-8 kept", "{\"symbol\":\"\xC3\xA9\xF0\x9F\x98\x80\x7F\"}", true,
       withSymbol("\xC3\xA9\xF0\x9F\x98\x80\x7F")},
      {"invalid byte", "{\"symbol\":\"a\xFF" "b\"}", true, withSymbol("a\xEF\xBF\xBD" "b")},
      {"cut UTF-8 sequence", "{\"symbol\":\"\xE2\x82\"}", true, withSymbol("\xEF\xBF\xBD\xEF\xBF\xBD")},
      {"overlong sequence", "{\"symbol\":\"\xC0\xAF\"}", true, withSymbol("\xEF\xBF\xBD\xEF\xBF\xBD")},
      {"UTF-8 encoded surrogate", "{\"symbol\":\"\xED\xA0\x80\"}", true,
       withSymbol("\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD")},
      {"above U+10FFFF", "{\"symbol\":\"\xF4\x90\x80\x80\"}", true,
       withSymbol("\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD")},
      {"surrogate pair", R"({"symbol":"\ud83d\ude00"})", true, withSymbol("\xF0\x9F\x98\x80")},
      {"unpaired high surrogate", R"({"symbol":"\ud800"})", true, withSymbol("\xEF\xBF\xBD")},
      {"high surrogate then letter", R"({"symbol":"\ud800x"})", true, withSymbol("\xEF\xBF\xBD" "x")},
      {"high surrogate then escape", R"({"symbol":"\ud800\u0041"})", true, withSymbol("\xEF\xBF\xBD" "A")},
      {"lone low surrogate", R"({"symbol":"\udc00"})", true, withSymbol("\xEF\xBF\xBD")},
      {"two low surrogates", R"({"symbol":"\udc00\udc00"})", true, withSymbol("\xEF\xBF\xBD\xEF\xBF\xBD")},
      {"two high surrogates then low", R"({"symbol":"\ud800\ud83d\ude00"})", true,
       withSymbol("\xEF\xBF\xBD\xF0\x9F\x98\x80")},
      {"text as number", "{\"symbol\":1}", false, {}},
      {"text as true", "{\"symbol\":true}", false, {}},
      {"text as object", "{\"symbol\":{}}", false, {}},
      {"text as array", "{\"symbol\":[\"a\"]}", false, {}},
      // Times.
      {"time UTC", "{\"date\":\"2024-05-01T12:00:00Z\"}", true,
       withDate(Time::FromCivil(2024, 5, 1, 12, 0, 0, 0, 0))},
      {"time with fraction and offset", "{\"date\":\"2024-05-01T12:00:00.5+02:00\"}", true,
       withDate(Time::FromCivil(2024, 5, 1, 12, 0, 0, 500000000, 7200))},
      {"time negative offset", "{\"date\":\"2024-05-01T07:30:00-05:30\"}", true,
       withDate(Time::FromCivil(2024, 5, 1, 7, 30, 0, 0, -19800))},
      {"time nine fraction digits", "{\"date\":\"1999-12-31T23:59:59.123456789Z\"}", true,
       withDate(Time::FromCivil(1999, 12, 31, 23, 59, 59, 123456789, 0))},
      {"time leap day", "{\"date\":\"2024-02-29T00:00:00Z\"}", true,
       withDate(Time::FromCivil(2024, 2, 29, 0, 0, 0, 0, 0))},
      {"time year zero", "{\"date\":\"0000-01-01T00:00:00Z\"}", true,
       withDate(Time::FromCivil(0, 1, 1, 0, 0, 0, 0, 0))},
      {"time with escape", R"({"date":"2024-05-01T12:00:00\u005a"})", false, {}},
      {"time with escaped slash", R"({"date":"2024-05-01T12:00:00Z\/"})", false, {}},
      {"time as number", "{\"date\":20240501}", false, {}},
      {"time empty", "{\"date\":\"\"}", false, {}},
      {"time without zone", "{\"date\":\"2024-05-01T12:00:00\"}", false, {}},
      {"time date only", "{\"date\":\"2024-05-01\"}", false, {}},
      {"time lower-case t", "{\"date\":\"2024-05-01t12:00:00Z\"}", false, {}},
      {"time lower-case z", "{\"date\":\"2024-05-01T12:00:00z\"}", false, {}},
      {"time space separator", "{\"date\":\"2024-05-01 12:00:00Z\"}", false, {}},
      {"time comma fraction", "{\"date\":\"2024-05-01T12:00:00,5Z\"}", false, {}},
      {"time empty fraction", "{\"date\":\"2024-05-01T12:00:00.Z\"}", false, {}},
      {"time ten fraction digits", "{\"date\":\"2024-05-01T12:00:00.1234567891Z\"}", false, {}},
      {"time one-digit hour", "{\"date\":\"2024-05-01T1:00:00Z\"}", false, {}},
      {"time month 13", "{\"date\":\"2024-13-01T12:00:00Z\"}", false, {}},
      {"time month 0", "{\"date\":\"2024-00-01T12:00:00Z\"}", false, {}},
      {"time day 0", "{\"date\":\"2024-05-00T12:00:00Z\"}", false, {}},
      {"time February 29 of common year", "{\"date\":\"2023-02-29T12:00:00Z\"}", false, {}},
      {"time April 31", "{\"date\":\"2024-04-31T12:00:00Z\"}", false, {}},
      {"time hour 24", "{\"date\":\"2024-05-01T24:00:00Z\"}", false, {}},
      {"time minute 60", "{\"date\":\"2024-05-01T12:60:00Z\"}", false, {}},
      {"time second 60", "{\"date\":\"2024-05-01T12:00:60Z\"}", false, {}},
      {"time offset hour 24", "{\"date\":\"2024-05-01T12:00:00+24:00\"}", false, {}},
      {"time offset minute 60", "{\"date\":\"2024-05-01T12:00:00+01:60\"}", false, {}},
      {"time offset without colon", "{\"date\":\"2024-05-01T12:00:00+0200\"}", false, {}},
      {"time text after zone", "{\"date\":\"2024-05-01T12:00:00Zx\"}", false, {}},
      {"time as object", "{\"date\":{}}", false, {}},
      // Keys.
      {"upper-case key", "{\"SHARES\":2}", true, withShares(2)},
      {"mixed-case key", "{\"Symbol\":\"X\"}", true, withSymbol("X")},
      {"key with long s", "{\"\xC5\xBFymbol\":\"X\"}", true, withSymbol("X")},
      {"key with escapes", R"({"\u0073hares":2})", true, withShares(2)},
      {"key not matching", "{\"share\":2}", true, {}},
      {"unknown keys skipped", R"({"a":1,"b":"x","c":true,"d":null,"e":[],"shares":3,"f":-1.5e9})", true,
       withShares(3)},
      {"nested unknown value skipped",
       R"({"x":{"a":[1,{"b":null,"c":[true,false,"\u0041\n"]}],"d":{}},"shares":3})", true, withShares(3)},
      {"syntax error inside skipped value", R"({"x":[1,2,],"shares":3})", false, {}},
      {"bad literal inside skipped value", R"({"x":{"a":tru},"shares":3})", false, {}},
      {"bad escape inside skipped value", R"({"x":["\x"],"shares":3})", false, {}},
      {"wrong value for a known key inside skipped value", R"({"x":{"shares":"1"},"shares":3})", true,
       withShares(3)},
      {"duplicate key last wins", "{\"shares\":1,\"shares\":5}", true, withShares(5)},
      {"duplicate key across cases", "{\"shares\":1,\"SHARES\":5}", true, withShares(5)},
      {"duplicate text last wins", "{\"symbol\":\"long text\",\"symbol\":\"B\"}", true, withSymbol("B")},
      {"null member", "{\"shares\":null,\"symbol\":null,\"price\":null,\"date\":null}", true, {}},
      {"null leaves earlier value", "{\"shares\":4,\"shares\":null}", true, withShares(4)},
      // Nesting depth.
      {"moderate nesting", nested(100), true, withShares(7)},
      {"deepest nesting", nested(511), true, withShares(7)},
      {"too deep nesting", nested(512), false, {}},
      {"far too deep nesting", "{\"x\":" + std::string(200000, '['), false, {}},
  };
  for (const auto& c : cases) {
    // New for each case, so no value from an earlier body can reach the comparison.
    Rec got;
    const auto st = Decode(c.body, got, kRecFields);
    // Goes on after a mismatch, so one run shows all failing cases. The error text is read only
    // when there is an error.
    EXPECT_EQ(st.has_value(), c.ok) << c.name << (st ? "" : ": " + st.error().text);
    // Needs success both expected and met; a wrong refusal was already reported above, and
    // comparing its record would only add noise.
    if (c.ok && st) {
      EXPECT_EQ(got, c.want) << c.name;
    }
  }
}

TEST(JsonDecode, FailureTextIsReadable) {
  Rec got;
  const auto st = Decode("{\"shares\":\"1\"}", got, kRecFields);
  ASSERT_FALSE(st);
  // Looks for the key alone, which leaves the wording free but makes sure the message tells which
  // member was wrong.
  EXPECT_NE(st.error().text.find("shares"), std::string::npos) << st.error().text;
}

TEST(JsonDecode, SignOfZeroKept) {
  for (const char* body : {"{\"price\":-0}", "{\"price\":-0.0}", "{\"price\":-1e-400}"}) {
    Rec got;
    ASSERT_TRUE(Decode(body, got, kRecFields)) << body;
    EXPECT_EQ(got.price, 0) << body;
    // The comparison above can't see the sign, because -0.0 == 0 holds for doubles. The third body
    // checks that a value too small for a double keeps its minus sign when it becomes zero.
    EXPECT_TRUE(std::signbit(got.price)) << body;
  }
}

TEST(JsonDecode, ExactKeyBeatsFoldedKey) {
  struct Pair {
    std::string lower;
    std::string upper;
  };
  // Both names are equal once folded, so "NAME" also matches the first entry. It must still reach
  // the second, which means an exact match is sought in the whole table before a folded one
  // counts.
  constexpr Field<Pair> fields[] = {{"name", &Pair::lower}, {"NAME", &Pair::upper}};
  const struct {
    const char* body;
    const char* lower;
    const char* upper;
  } cases[] = {
      {R"({"NAME":"u"})", "", "u"},
      {R"({"name":"l"})", "l", ""},
      {R"({"Name":"f"})", "f", ""},  // first folded match in table order
  };
  for (const auto& c : cases) {
    // New for each body, so the member that should stay empty isn't filled by the case before.
    Pair got;
    ASSERT_TRUE(Decode(c.body, got, fields)) << c.body;
    EXPECT_EQ(got.lower, c.lower) << c.body;
    EXPECT_EQ(got.upper, c.upper) << c.body;
  }
}

TEST(JsonDecode, ManyFieldsBeyondInlineBindings) {
  // More fields than the decoder binds without allocating.
  struct Many {
    // The single letters make 26 members and aa to ah another 8, so there are 34; shrinking the
    // struct could let the table fit without allocating and empty the test of its purpose.
    int64_t a = 0, b = 0, c = 0, d = 0, e = 0, f = 0, g = 0, h = 0, i = 0, j = 0, k = 0, l = 0, m = 0, n = 0,
            o = 0, p = 0, q = 0, r = 0, s = 0, t = 0, u = 0, v = 0, w = 0, x = 0, y = 0, z = 0, aa = 0, ab = 0,
            ac = 0, ad = 0, ae = 0, af = 0, ag = 0, ah = 0;
  };
  const std::vector<Field<Many>> fields = {
      {"a", &Many::a},   {"b", &Many::b},   {"c", &Many::c},   {"d", &Many::d},   {"e", &Many::e},
      {"f", &Many::f},   {"g", &Many::g},   {"h", &Many::h},   {"i", &Many::i},   {"j", &Many::j},
      {"k", &Many::k},   {"l", &Many::l},   {"m", &Many::m},   {"n", &Many::n},   {"o", &Many::o},
      {"p", &Many::p},   {"q", &Many::q},   {"r", &Many::r},   {"s", &Many::s},   {"t", &Many::t},
      {"u", &Many::u},   {"v", &Many::v},   {"w", &Many::w},   {"x", &Many::x},   {"y", &Many::y},
      {"z", &Many::z},   {"aa", &Many::aa}, {"ab", &Many::ab}, {"ac", &Many::ac}, {"ad", &Many::ad},
      {"ae", &Many::ae}, {"af", &Many::af}, {"ag", &Many::ag}, {"ah", &Many::ah},
  };
  Many got;
  // The three keys hit the first, the seventeenth and the last entry of the table, and "AH" finds
  // its entry only by folding. The values are the positions, so a binding that is off by one shows
  // up.
  ASSERT_TRUE(Decode(R"({"a":1,"AH":34,"q":17})", got, std::span<const Field<Many>>(fields)));
  EXPECT_EQ(got.a, 1);
  EXPECT_EQ(got.q, 17);
  EXPECT_EQ(got.ah, 34);
}

TEST(JsonValidate, Table) {
  // Unlike Decode, Validate accepts each kind of value at the top, but it too ignores text after
  // it, as in "-0.5e+3 rest". Here the arrays are the outermost value, so the limit shows
  // directly: 512 levels pass and 513 fail. The million open brackets must end in an ordinary
  // error, not in an exhausted stack.
  const struct {
    std::string body;
    bool ok;
  } cases[] = {
      {"", false},
      {"  ", false},
      {"0", true},
      {"-0.5e+3 rest", true},
      {"\"a\\u00e9\"", true},
      {"[1,[2,{\"a\":[]}],null,true,false]", true},
      {"[1,]", false},
      {"{\"a\":1,}", false},
      {"[", false},
      {"{\"a\"}", false},
      {std::string(512, '[') + std::string(512, ']'), true},
      {std::string(513, '[') + std::string(513, ']'), false},
      {std::string(1000000, '['), false},
  };
  for (const auto& c : cases) {
    // Prints at most 40 bytes of the body, since the longest one holds a million brackets.
    EXPECT_EQ(platform::json::Validate(c.body).has_value(), c.ok) << c.body.substr(0, 40);
  }
}

// A tree reads back to the same text through the writer (maps sorted,
// numbers as doubles), and fails where Decode fails.
TEST(JsonTree, Table) {
  struct Case {
    std::string in;
    std::string out;  // empty: a failure
  };
  // The first case gives its keys as b, y, x, a and gets them back sorted at both levels, with the
  // escape written out as UTF-8 and the text after the value ignored. Of two equal keys the last
  // stays. An empty array comes back as null, so a tree doesn't keep that difference. The 600
  // nested arrays are well-formed and fail for their depth alone.
  const Case cases[] = {
      {R"( {"b":{"y":"\u00e9","x":[1,2.5,true,null]},"a":"s"} tail)",
       R"({"a":"s","b":{"x":[1,2.5,true,null],"y":")" "\xC3\xA9" R"("}})"},
      {R"({"k":1,"k":2})", R"({"k":2})"},
      {"[]", "null"},
      {"null", "null"},
      {"\"x\"", "\"x\""},
      {"", ""},
      {"{\"a\":", ""},
      {"[1,]", ""},
      {"{\"a\" 1}", ""},
      {"1e400", ""},
      {std::string(600, '[') + std::string(600, ']'), ""},
  };
  for (const auto& c : cases) {
    auto tree = platform::json::ReadTree(c.in);
    // An empty out can stand for failure because no successful case here writes an empty text.
    if (c.out.empty()) {
      EXPECT_FALSE(tree.has_value()) << c.in;
      continue;
    }
    // Ends the test on failure, because the next step reads the tree out of the result.
    ASSERT_TRUE(tree.has_value()) << c.in << ": " << tree.error().text;
    auto text = platform::json::Encode(*tree);
    ASSERT_TRUE(text.has_value());
    // Encode closes its text with a line break, which the table leaves out.
    EXPECT_EQ(*text, c.out + "\n") << c.in;
  }
}

TEST(JsonFold, EqualFold) {
  using platform::json::EqualFold;
  // Folding maps one character to one character, so the sharp s equals its capital form but not
  // "ss", and the three forms of sigma are all equal to each other. Equal texts may differ in
  // length: "k" takes one byte and the Kelvin sign three, so a shortcut that compares sizes first
  // would break these cases.
  const struct {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"symbol", "SYMBOL", true},
      {"symbol", "SyMbOl", true},
      {"symbol", "symbols", false},
      {"a_b", "A_B", true},
      {"a_b", "A-B", false},
      {"@", "`", false},                      // neighbours of the letters are not letters
      {"[", "{", false},
      {"k", "\xE2\x84\xAA", true},            // KELVIN SIGN
      {"K", "\xE2\x84\xAA", true},
      {"s", "\xC5\xBF", true},                // LONG S
      {"S", "\xC5\xBF", true},
      {"\xC3\xA9", "\xC3\x89", true},         // é É
      {"\xC3\xBF", "\xC5\xB8", true},         // ÿ Ÿ
      {"\xC3\xA5", "\xE2\x84\xAB", true},     // å ANGSTROM SIGN
      {"\xC3\x9F", "\xE1\xBA\x9E", true},     // ß ẞ
      {"\xC3\x9F", "ss", false},              // simple folding only
      {"\xC4\x81", "\xC4\x80", true},         // ā Ā
      {"\xC5\x93", "\xC5\x92", true},         // œ Œ
      {"\xC4\xB1", "i", false},               // dotless i
      {"\xC4\xB0", "i", false},               // dotted capital I
      {"\xCF\x83", "\xCE\xA3", true},         // σ Σ
      {"\xCF\x82", "\xCE\xA3", true},         // ς Σ
      {"\xCF\x82", "\xCF\x83", true},         // ς σ
      {"\xC2\xB5", "\xCE\xBC", true},         // MICRO SIGN μ
      {"\xC2\xB5", "\xCE\x9C", true},         // MICRO SIGN Μ
      {"\xCE\xB8", "\xCF\x91", true},         // θ ϑ
      {"\xD0\xB4", "\xD0\x94", true},         // д Д
      {"\xD1\x91", "\xD0\x81", true},         // ё Ё
      {"\xD0\xB4", "\xD0\xB5", false},        // д е
      {"\xE1\xB2\x80", "\xD0\xB2", true},     // CYRILLIC SMALL LETTER ROUNDED VE ~ в
      {"\xFF", "\xEF\xBF\xBD", true},         // invalid byte reads as U+FFFD
      {"", "", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EqualFold(c.a, c.b), c.equal) << c.a << " vs " << c.b;
    // Tries the swapped order as well, since a special character might be handled on one side
    // only.
    EXPECT_EQ(EqualFold(c.b, c.a), c.equal) << c.b << " vs " << c.a;
  }
}

TEST(JsonFold, AsciiLettersOnly) {
  // Goes through all 128 * 128 = 16384 pairs, so the comparison with the plain rule below leaves
  // no ASCII pair out.
  for (int c = 0; c < 128; ++c) {
    for (int d = 0; d < 128; ++d) {
      // Setting bit 0x20 turns 'A' (0x41) into 'a' (0x61) and leaves small letters alone. The
      // range check is needed because other pairs differ in that bit only, such as '@' (0x40) and
      // '`' (0x60), and those must stay unequal.
      const bool letters = (c | 0x20) == (d | 0x20) && (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
      // Building the string from a count and a character keeps byte 0 as a text of length one;
      // taken from a C string it would be empty.
      const std::string a(1, static_cast<char>(c));
      const std::string b(1, static_cast<char>(d));
      // Stops at the first mismatch so that a broken rule doesn't print thousands of lines, and
      // shows the codes as numbers because many of these characters are controls.
      ASSERT_EQ(platform::json::EqualFold(a, b), c == d || letters) << c << " " << d;
    }
  }
}

}  // namespace
