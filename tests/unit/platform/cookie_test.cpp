/*
 * Checks both directions of cookie handling: finding a named cookie in the Cookie headers of a
 * request, and building the value of a Set-Cookie header. Reading goes through the headers in
 * order and returns the first pair with the right name and an acceptable value. Pairs that are
 * malformed are passed over without ending the search.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/http/cookie.h"

namespace {

using platform::http::Cookie;
using platform::http::ReadCookie;
using platform::http::Request;
using platform::http::SetCookieValue;

TEST(CookieTest, ReadsFirstValidCookieOfName) {
  struct Case {
    const char* name;
    std::vector<std::string> headers;
    std::optional<std::string> want;
  };
  // Absent and empty are different results: no match gives nullopt, while "session=" gives an
  // empty string. One pair of enclosing quotes is taken off before the value is judged, so
  // \"\"abc\"\" becomes \"abc\", still contains quotes and is refused. An '=' inside the value is
  // kept, since only the first one separates name from value.
  const std::vector<Case> cases = {
      {"no header", {}, std::nullopt},
      {"other cookies only", {"a=1; b=2"}, std::nullopt},
      {"single", {"session=abc"}, "abc"},
      {"among others", {"a=1; session=abc; b=2"}, "abc"},
      {"blanks around pairs", {"  a=1 ;\tsession=abc  ; "}, "abc"},
      {"first of two in one header", {"session=first; session=second"}, "first"},
      {"first of two headers", {"session=first", "session=second"}, "first"},
      {"found in later header", {"a=1", "session=x"}, "x"},
      {"name is case-sensitive", {"Session=abc"}, std::nullopt},
      {"empty value", {"session="}, ""},
      {"quoted value", {"session=\"abc\""}, "abc"},
      {"quoted empty value", {"session=\"\""}, ""},
      {"only one pair of quotes removed", {"session=\"\"abc\"\""}, std::nullopt},
      {"value with '=' padding", {"session=YWJj-_8="}, "YWJj-_8="},
      {"pair without '=' skipped", {"session; session=abc"}, "abc"},
      {"bare name only", {"session"}, std::nullopt},
      {"blank inside value", {"session=a b"}, std::nullopt},
      {"blank after '='", {"session= abc"}, std::nullopt},
      {"backslash", {"session=a\\b"}, std::nullopt},
      {"comma", {"session=a,b"}, std::nullopt},
      {"control byte", {std::string("session=a\x01" "b")}, std::nullopt},
      {"DEL", {"session=a\x7f"}, std::nullopt},
      {"non-ASCII", {"session=caf\xc3\xa9"}, std::nullopt},
      {"lone leading quote", {"session=\"abc"}, std::nullopt},
      {"lone quote", {"session=\""}, std::nullopt},
      {"quote inside", {"session=ab\"c"}, std::nullopt},
      {"invalid one skipped, next counts", {"session=a b; session=good"}, "good"},
      {"invalid one skipped, next header counts", {"session=a,b", "session=good"}, "good"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Request r;
    // Each entry becomes a Cookie header of its own, so rows with two entries test the search
    // across headers.
    for (const auto& h : c.headers) r.headers.Add("Cookie", h);
    EXPECT_EQ(ReadCookie(r, "session"), c.want);
  }
}

// The header holds pairs with exactly these names, so nullopt comes from the name being invalid
// and not from a missing pair. The last check shows that such pairs do not hide a good one behind
// them.
TEST(CookieTest, InvalidCookieNamesNeverMatch) {
  Request r;
  r.headers.Add("Cookie", "a b=1; a(b=2; =3; ok=4");
  for (const char* name : {"a b", "a(b", ""}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ReadCookie(r, name), std::nullopt);
  }
  EXPECT_EQ(ReadCookie(r, "ok"), "4");
}

// The attributes come out in one fixed order whatever is set. An empty path and an unset maxAge
// drop their attribute, but 0 is written, because Max-Age=0 tells a browser to delete the cookie.
// Negative ages are written as 0 too: -5 gives Max-Age=0.
TEST(CookieTest, SetCookieValueOrdersAttributes) {
  struct Case {
    Cookie cookie;
    std::string want;
  };
  const std::vector<Case> cases = {
      {{.name = "session", .value = "tok=", .path = "/", .maxAge = 86400, .httpOnly = true,
        .secure = true, .sameSiteLax = true},
       "session=tok=; Path=/; Max-Age=86400; HttpOnly; Secure; SameSite=Lax"},
      {{.name = "session", .value = "", .path = "/", .maxAge = 0, .httpOnly = true, .secure = true},
       "session=; Path=/; Max-Age=0; HttpOnly; Secure"},
      {{.name = "a", .value = "b", .path = "", .maxAge = -5}, "a=b; Max-Age=0"},
      {{.name = "a", .value = "b", .path = "", .maxAge = std::nullopt, .httpOnly = false,
        .secure = true, .sameSiteLax = true},
       "a=b; Secure; SameSite=Lax"},
      {{.name = "a", .value = "b", .path = "", .maxAge = std::nullopt}, "a=b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SetCookieValue(c.cookie), c.want);
  }
}

}  // namespace
