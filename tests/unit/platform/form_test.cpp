/*
 * Checks how form fields are gathered from a request's body and query string. The tests build
 * requests with makeRequest and hand them to ParseForm, then compare the ordered list of fields or
 * just the refusal. ParseFormFields, which keeps only wanted keys, has to refuse the same
 * malformed inputs. Body fields come before query fields, so the body wins wherever the first
 * value of a key counts.
 */
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/http/form.h"

namespace {

using platform::http::ParseForm;
using platform::http::Request;
using Fields = std::vector<std::pair<std::string, std::string>>;

constexpr const char* kUrlEncoded = "application/x-www-form-urlencoded";

Request makeRequest(std::string method, std::optional<std::string> contentType, std::string body,
                    std::string query) {
  Request r;
  r.method = std::move(method);
  // nullopt leaves the header out, which is a different case from sending it empty; the first
  // table holds both.
  if (contentType) r.headers.Set("Content-Type", *contentType);
  r.body = std::move(body);
  // Has to run before the next line, which moves the text out of query. An empty query counts as
  // no query at all.
  r.hasQuery = !query.empty();
  r.rawQuery = std::move(query);
  return r;
}

TEST(FormTest, DecodesBodyAndQuery) {
  struct Case {
    const char* name;
    std::string method;
    std::optional<std::string> contentType;
    std::string body;
    std::string query;
    Fields want;
  };
  // The body is read only for the form media type and not for GET; otherwise it is skipped without
  // an error, so "a=1;b=2" passes as text/plain though a form would be refused for its ";". The
  // query is read in either case. Pairs are split before they are decoded, so "%26" puts a "&"
  // into a value instead of ending it. In the case at the limit, "a=" takes two bytes, which
  // leaves kMaxFormBody - 2 for the value.
  const std::vector<Case> cases = {
      {"plain pairs", "POST", kUrlEncoded, "a=1&b=2", "", {{"a", "1"}, {"b", "2"}}},
      {"plus and escapes", "POST", kUrlEncoded, "name=J%C3%B6rg+M&sym=%2B%26%3d", "",
       {{"name", "J\xC3\xB6rg M"}, {"sym", "+&="}}},
      {"escaped key", "POST", kUrlEncoded, "a%20b=1", "", {{"a b", "1"}}},
      {"key without =", "POST", kUrlEncoded, "flag&x=1", "", {{"flag", ""}, {"x", "1"}}},
      {"empty pairs skipped", "POST", kUrlEncoded, "&a=1&&b=2&", "", {{"a", "1"}, {"b", "2"}}},
      {"= inside value", "POST", kUrlEncoded, "a=b=c", "", {{"a", "b=c"}}},
      {"empty key kept", "POST", kUrlEncoded, "=x", "", {{"", "x"}}},
      {"body before query", "POST", kUrlEncoded, "a=body", "b=q&a=query",
       {{"a", "body"}, {"b", "q"}, {"a", "query"}}},
      {"media type any case, charset", "POST", "Application/X-WWW-Form-URLEncoded; charset=UTF-8",
       "a=1", "", {{"a", "1"}}},
      {"quoted parameter and blanks", "POST",
       "  application/x-www-form-urlencoded ; charset=\"utf-8\" ;", "a=1", "", {{"a", "1"}}},
      {"PUT body", "PUT", kUrlEncoded, "a=1", "", {{"a", "1"}}},
      {"PATCH body", "PATCH", kUrlEncoded, "a=1", "", {{"a", "1"}}},
      {"GET body ignored", "GET", kUrlEncoded, "a=1", "b=2", {{"b", "2"}}},
      {"multipart body ignored", "POST", "multipart/form-data; boundary=xyz",
       "--xyz\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--xyz--\r\n", "q=1",
       {{"q", "1"}}},
      {"other type ignored, even with ';'", "POST", "text/plain", "a=1;b=2", "", {}},
      {"type without subtype", "POST", "text", "a=1", "", {}},
      {"no content type", "POST", std::nullopt, "a=1", "q=2", {{"q", "2"}}},
      {"empty content type", "POST", "", "a=1", "", {}},
      {"query only, empty body", "POST", std::nullopt, "", "username=u&password=p",
       {{"username", "u"}, {"password", "p"}}},
      {"body exactly at limit", "POST", kUrlEncoded,
       "a=" + std::string(platform::http::kMaxFormBody - 2, 'x'), "",
       {{"a", std::string(platform::http::kMaxFormBody - 2, 'x')}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto form = ParseForm(makeRequest(c.method, c.contentType, c.body, c.query));
    ASSERT_TRUE(form.has_value()) << form.error().text;
    // Comparing the full list also checks order and duplicates, such as "a" appearing once from
    // the body and again from the query.
    EXPECT_EQ(form->All(), c.want);
  }
}

TEST(FormTest, RejectsMalformedInput) {
  struct Case {
    const char* name;
    std::optional<std::string> contentType;
    std::string body;
    std::string query;
  };
  // Only a raw ";" is refused: in "a=1%3B&b=x;y" the escaped one is fine and the second pair
  // fails. A malformed content type is an error even when the body is empty, so it can't pass for
  // a type that is merely ignored. The body over the limit is one byte longer than the longest
  // accepted one.
  const std::vector<Case> cases = {
      {"';' in body", kUrlEncoded, "a=1;b=2", ""},
      {"';' in body value only", kUrlEncoded, "a=1%3B&b=x;y", ""},
      {"';' in query", kUrlEncoded, "a=1", "b=2;c=3"},
      {"';' in query without form body", std::nullopt, "", "a;"},
      {"bad hex", kUrlEncoded, "a=%zz", ""},
      {"escape cut short", kUrlEncoded, "a=%4", ""},
      {"lone percent", kUrlEncoded, "a=%", ""},
      {"bad escape in key", kUrlEncoded, "%g1=x", ""},
      {"bad escape in query", std::nullopt, "", "a=%2"},
      {"body over limit", kUrlEncoded, std::string(platform::http::kMaxFormBody + 1, 'a'), ""},
      {"type ends in slash", "text/", "", ""},
      {"blank inside type", "a b", "", ""},
      {"only parameters", "; charset=utf-8", "", ""},
      {"parameter without value", "application/x-www-form-urlencoded; charset", "a=1", ""},
      {"parameter with empty value", "application/x-www-form-urlencoded; charset=", "a=1", ""},
      {"unclosed quoted value", "application/x-www-form-urlencoded; charset=\"utf-8", "a=1", ""},
      {"duplicate parameter", "text/plain; charset=a; Charset=b", "", ""},
      {"junk after subtype", "text/plain/x", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto form = ParseForm(makeRequest("POST", c.contentType, c.body, c.query));
    EXPECT_FALSE(form.has_value());
    // Keeping a few fields checks the others just as much, wanted or not.
    for (const std::vector<std::string_view>& keys : {std::vector<std::string_view>{"a"}, {"zzz"}}) {
      EXPECT_FALSE(platform::http::ParseFormFields(makeRequest("POST", c.contentType, c.body, c.query), keys));
    }
  }
}

TEST(FormTest, FieldsKeepsOnlyTheFirstValueOfEachKey) {
  constexpr std::string_view keys[] = {"username", "password", "auth_code"};
  std::string flood;
  // Puts 100000 pairs with an unwanted key ahead of the wanted ones; none of them may show up in
  // the result.
  for (int i = 0; i < 100000; ++i) flood += "a&";
  // "%75sername" decodes to "username", so keys must be compared after decoding, not as raw text.
  const std::string body = flood + "password=p1&%75sername=u%20x&password=p2&" + std::string(40, 'k') + "=v";
  auto form = platform::http::ParseFormFields(makeRequest("POST", kUrlEncoded, body, "auth_code=1&username=q"), keys);
  ASSERT_TRUE(form.has_value());
  // The fields come in the order they were met, not in the order of keys. "p2" and the query's
  // "username=q" are dropped because an earlier value was already kept.
  EXPECT_EQ(form->All(), (Fields{{"password", "p1"}, {"username", "u x"}, {"auth_code", "1"}}));
}

TEST(FormTest, GetReturnsFirstValueOrEmpty) {
  auto form = ParseForm(makeRequest("POST", kUrlEncoded, "a=body&a=second&e=", "a=query&q=1"));
  ASSERT_TRUE(form.has_value()) << form.error().text;
  EXPECT_EQ(form->Get("a"), "body");
  EXPECT_EQ(form->Values("a"), (std::vector<std::string>{"body", "second", "query"}));
  EXPECT_EQ(form->Get("q"), "1");
  // This key is present with an empty value, the next one is absent; Get returns the same for
  // both.
  EXPECT_EQ(form->Get("e"), "");
  EXPECT_EQ(form->Get("missing"), "");
  EXPECT_EQ(form->Get("A"), "");  // keys are case-sensitive
}

}  // namespace
