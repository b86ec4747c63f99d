/*
 * Drives the login handler in memory, with hand-built requests and no network, and checks the
 * status, body and headers it returns. The fixture sets the three environment settings, freezes
 * the handler's clock and the session clock at the same second, and puts the environment back
 * afterwards. A successful login is followed through to its effect: the token is taken from the
 * cookie and presented to the session guard. Later cases swap in their own token source, login
 * guard or device cookies, and the last ones cover the token generator and the cookie signature by
 * themselves.
 */
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "middleware/session.h"
#include "platform/totp/totp.h"
#include "website/login.h"

namespace {

using platform::http::Request;
using platform::http::Response;

constexpr const char* kSecret = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";
// This is second 29 of its 30-second step (1111111109 = 30 * 37037036 + 29), so one second more
// would already need another code. A new value here means a new kCode, and new codes in the rows
// that spell it out.
constexpr int64_t kNow = 1111111109;  // code "081804" for kSecret
constexpr const char* kCode = "081804";
constexpr const char* kUser = "owner";
// Holds a blank, an ampersand and an equals sign, so a form that is not escaped, or not decoded
// properly, cannot carry it intact.
constexpr const char* kPassword = "p4ss word&=";
constexpr const char* kUrlEncoded = "application/x-www-form-urlencoded";

// Percent-encodes everything but letters and digits, so a blank becomes %20. The loop variable is
// unsigned because std::isalnum is undefined for negative values other than EOF.
std::string escape(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c)) {
      out += static_cast<char>(c);
    } else {
      // Room for the percent sign, two hex digits and the terminating null.
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

std::string fields(std::string_view user, std::string_view password, std::string_view code) {
  return "username=" + escape(user) + "&password=" + escape(password) +
         "&auth_code=" + escape(code);
}

std::string codeAt(int64_t t) { return platform::totp::GenerateCode(kSecret, t).value(); }

// Sets the three login settings and restores the previous environment.
class LoginTest : public ::testing::Test {
 protected:
  // A test that changes another variable must list it here, or its old value is not restored.
  static constexpr const char* kSettings[] = {"username", "password", "AUTH_TOTP_SECRET"};

  void SetUp() override {
    for (const char* name : kSettings) {
      const char* v = std::getenv(name);
      // Copied into a string at once, since the setenv calls below may invalidate the pointer from
      // getenv. An empty optional records that the variable was unset, which differs from set but
      // empty.
      saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
    setenv("username", kUser, 1);
    setenv("password", kPassword, 1);
    setenv("AUTH_TOTP_SECRET", kSecret, 1);
    // Sessions outlive a single handler, so they are cleared both before and after each test to
    // keep tokens from leaking between tests.
    middleware::ResetSessionsForTest();
    middleware::SetSessionClockForTest([] { return kNow; });
    handler_ = website::LoginHandler([] { return kNow; });
  }

  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
    middleware::SetSessionClockForTest({});
    middleware::ResetSessionsForTest();
  }

  // Passing no content type leaves the header out altogether, which is not the same as sending an
  // empty one.
  static Request post(std::string body, std::string query = "",
                      std::optional<std::string> contentType = kUrlEncoded) {
    Request r;
    r.method = "POST";
    r.path = r.rawPath = "/auth/login";
    r.target = query.empty() ? r.path : r.path + "?" + query;
    r.hasQuery = !query.empty();
    // Moved last, because target and hasQuery above still read the query.
    r.rawQuery = std::move(query);
    if (contentType) r.headers.Set("Content-Type", *contentType);
    r.body = std::move(body);
    return r;
  }

  Response serve(const Request& r) {
    Response w;
    handler_(r, w);
    return w;
  }

  // Whether the guard lets `token` in.
  static bool opensAdmin(const std::string& token) {
    bool reached = false;
    // The inner handler runs only if the guard passes the request on, so the flag reports the
    // guard's decision without looking at the status.
    auto guard = middleware::RequireSession([&](const Request&, Response& w) {
      reached = true;
      w.Write("admin");
    });
    Request r;
    r.method = "GET";
    r.path = r.rawPath = r.target = "/admin";
    r.headers.Add("Cookie", "session=" + token);
    Response w;
    guard(r, w);
    return reached;
  }

  // Returns the token only if there is exactly one session cookie and its whole text, attributes
  // included, matches. Otherwise the result is empty, so callers assert on that before using it.
  static std::string tokenOf(const Response& w) {
    static const std::regex cookie(
        "session=([A-Za-z0-9_-]{43}=); Path=/; Max-Age=86400; HttpOnly; Secure; SameSite=Lax");
    // The device cookie may follow; there is one session cookie.
    std::vector<std::string_view> values;
    for (std::string_view v : w.headers.Values("Set-Cookie")) {
      if (v.starts_with("session=")) values.push_back(v);
    }
    std::smatch m;
    // A named string, because the match results point into it and are read after the match.
    std::string v = values.size() == 1 ? std::string(values[0]) : std::string();
    return std::regex_match(v, m, cookie) ? m[1].str() : std::string();
  }

  // Filled by SetUp with each setting's earlier value, and replayed by TearDown.
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
  platform::http::Handler handler_;
};

TEST_F(LoginTest, RefusesWithPlainTextError) {
  struct Row {
    const char* name;
    std::vector<std::pair<const char*, const char*>> env;  // nullptr value = unset
    Request request;
    int status;
    std::string message;
  };
  const std::string good = fields(kUser, kPassword, kCode);
  const std::string secretError = "error validating TOTP code: secret is not a valid base32";
  const std::string badLogin = "username or password is not valid";
  // The rows also pin the order of the checks: settings, form parsing, empty fields, username and
  // password, then the secret and the code. That is why a malformed secret with a wrong password
  // still reports the bad login. The padding in the oversized row is 10 MiB by itself, so the
  // fields in front push the body over. Codes from the neighbouring steps are refused, so there is
  // no tolerance for clock drift.
  const std::vector<Row> rows = {
      {"username setting unset", {{"username", nullptr}}, post(good), 500, "env var missing"},
      {"password setting empty", {{"password", ""}}, post(good), 500, "env var missing"},
      {"secret setting unset", {{"AUTH_TOTP_SECRET", nullptr}}, post(good), 500, "env var missing"},
      {"missing setting checked before the form", {{"AUTH_TOTP_SECRET", ""}}, post("a;b"), 500,
       "env var missing"},
      {"';' separator", {}, post("username=owner;password=x;auth_code=081804"), 400,
       "invalid form data"},
      {"';' in query", {}, post(good, "x=1;y=2"), 400, "invalid form data"},
      {"bad escape", {}, post(good + "&x=%zz"), 400, "invalid form data"},
      {"body over 10 MiB", {}, post(good + "&pad=" + std::string(10485760, 'a')), 400,
       "invalid form data"},
      {"unreadable content type", {}, post(good, "", "text/"), 400, "invalid form data"},
      {"empty auth_code", {}, post(fields(kUser, kPassword, "")), 400, "form value is empty"},
      {"no username field", {}, post("password=x&auth_code=081804"), 400, "form value is empty"},
      {"empty fields checked before credentials", {}, post(fields("nobody", "", kCode)), 400,
       "form value is empty"},
      {"multipart form", {},
       post("--b\r\nContent-Disposition: form-data; name=\"username\"\r\n\r\nowner\r\n--b--\r\n", "",
            "multipart/form-data; boundary=b"),
       400, "form value is empty"},
      {"wrong password", {}, post(fields(kUser, "guess", kCode)), 401, badLogin},
      {"password is a prefix", {}, post(fields(kUser, "p4ss word&", kCode)), 401, badLogin},
      {"password with extra blank", {}, post(fields(kUser, "p4ss word&= ", kCode)), 401, badLogin},
      {"password in other case", {}, post(fields(kUser, "P4SS WORD&=", kCode)), 401, badLogin},
      {"wrong username", {}, post(fields("Owner", kPassword, kCode)), 401, badLogin},
      {"body value beats query value", {}, post(fields(kUser, "guess", kCode), "password=p4ss+word%26%3D"),
       401, badLogin},
      {"code of previous step", {}, post(fields(kUser, kPassword, codeAt(kNow - 30))), 401,
       "invalid auth code"},
      {"code of next step", {}, post(fields(kUser, kPassword, codeAt(kNow + 30))), 401,
       "invalid auth code"},
      {"seven digits", {}, post(fields(kUser, kPassword, "0818040")), 401, "invalid auth code"},
      {"blank inside code", {}, post(fields(kUser, kPassword, "081 804")), 401, "invalid auth code"},
      {"leading blank", {}, post(fields(kUser, kPassword, " 081804")), 401, "invalid auth code"},
      {"missing leading zero", {}, post(fields(kUser, kPassword, "81804")), 401, "invalid auth code"},
      {"lower-case secret", {{"AUTH_TOTP_SECRET", "gezdgnbvgy3tqojqgezdgnbvgy3tqojq"}},
       post(good), 401, secretError},
      {"lower-case secret, wrong password", {{"AUTH_TOTP_SECRET", "gezdgnbvgy3tqojqgezdgnbvgy3tqojq"}},
       post(fields(kUser, "guess", kCode)), 401, badLogin},
      {"padded secret, whatever the code", {{"AUTH_TOTP_SECRET", "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ===="}},
       post(fields(kUser, kPassword, "0818040")), 401, secretError},
      {"padded secret, wrong username", {{"AUTH_TOTP_SECRET", "GEZDGNBV===="}},
       post(fields("nobody", kPassword, kCode)), 401, badLogin},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // All three settings are put back before each row's changes, so one row cannot affect the
    // next.
    setenv("username", kUser, 1);
    setenv("password", kPassword, 1);
    setenv("AUTH_TOTP_SECRET", kSecret, 1);
    for (const auto& [name, value] : row.env) {
      if (value) {
        setenv(name, value, 1);
      } else {
        unsetenv(name);
      }
    }
    Response w = serve(row.request);
    EXPECT_EQ(w.status, row.status);
    EXPECT_EQ(w.body, row.message + "\n");
    EXPECT_EQ(w.headers.Get("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(w.headers.Get("X-Content-Type-Options"), "nosniff");
    // A refusal must leave no trace of a session: neither a cookie nor the redirect header.
    EXPECT_FALSE(w.headers.Has("Set-Cookie"));
    EXPECT_FALSE(w.headers.Has("HX-Redirect"));
  }
}

TEST_F(LoginTest, SuccessSetsSessionCookieAndRedirectHeader) {
  struct Row {
    const char* name;
    Request request;
  };
  // These rows show that the content type is matched without regard to case and may carry a
  // parameter, that the query alone is enough, and that body and query fields are merged. The plus
  // sign in the last row stands for the blank in the password.
  const std::vector<Row> rows = {
      {"form body", post(fields(kUser, kPassword, kCode))},
      {"form body with charset", post(fields(kUser, kPassword, kCode), "",
                                      "Application/X-WWW-Form-Urlencoded; charset=UTF-8")},
      {"query string, empty body", post("", fields(kUser, kPassword, kCode), std::nullopt)},
      {"fields split over body and query", post("username=owner", "password=p4ss+word%26%3D&auth_code=081804")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Response w = serve(row.request);
    EXPECT_EQ(w.status, 200);
    EXPECT_EQ(w.body, "");
    EXPECT_EQ(w.headers.Get("HX-Redirect"), "/admin");
    std::string token = tokenOf(w);
    ASSERT_FALSE(token.empty()) << "Set-Cookie: " << w.headers.Get("Set-Cookie").value_or("(none)");
    EXPECT_TRUE(opensAdmin(token));
  }
}

TEST_F(LoginTest, EachLoginGetsItsOwnWorkingToken) {
  Response first = serve(post(fields(kUser, kPassword, kCode)));
  Response second = serve(post(fields(kUser, kPassword, kCode)));
  std::string a = tokenOf(first), b = tokenOf(second);
  // Checked first, because an empty token has no first character to alter below.
  ASSERT_FALSE(a.empty());
  ASSERT_FALSE(b.empty());
  EXPECT_NE(a, b);
  EXPECT_TRUE(opensAdmin(a));
  EXPECT_TRUE(opensAdmin(b));
  std::string altered = a;
  altered[0] = a[0] == 'x' ? 'y' : 'x';  // a token that was never issued
  EXPECT_FALSE(opensAdmin(altered));
}

// The same handler object serves all three requests, so a password read once at construction would
// fail the last two checks.
TEST_F(LoginTest, ReadsSettingsOnEveryRequest) {
  ASSERT_EQ(serve(post(fields(kUser, kPassword, kCode))).status, 200);
  setenv("password", "changed", 1);
  EXPECT_EQ(serve(post(fields(kUser, kPassword, kCode))).status, 401);
  EXPECT_EQ(serve(post(fields(kUser, "changed", kCode))).status, 200);
}

// The second argument replaces the token source. The credentials are valid, so the failure arises
// only when the session is created, and the response must then look like no login happened.
TEST_F(LoginTest, FailedRandomSourceIssuesNoSession) {
  auto handler = website::LoginHandler([] { return kNow; },
                                       [] { return platform::Result<std::string>(platform::Fail("no entropy")); });
  Response w;
  handler(post(fields(kUser, kPassword, kCode)), w);
  EXPECT_EQ(w.status, 500);
  EXPECT_EQ(w.body, "could not create session\n");
  EXPECT_FALSE(w.headers.Has("Set-Cookie"));
  EXPECT_FALSE(w.headers.Has("HX-Redirect"));
}

TEST_F(LoginTest, RegistersTheTokenItWasGiven) {
  auto handler = website::LoginHandler([] { return kNow; },
                                       [] { return platform::Result<std::string>("fixed-token="); });
  // Proves the token opens nothing beforehand, so the later success can only come from the login.
  // The token is too short for tokenOf, hence the comparison of the whole header.
  EXPECT_FALSE(opensAdmin("fixed-token="));
  Response w;
  handler(post(fields(kUser, kPassword, kCode)), w);
  EXPECT_EQ(w.headers.Get("Set-Cookie"),
            "session=fixed-token=; Path=/; Max-Age=86400; HttpOnly; Secure; SameSite=Lax");
  EXPECT_TRUE(opensAdmin("fixed-token="));
}

TEST_F(LoginTest, WritesNoSubmittedValueOrSecret) {
  // Capturing starts before the requests, which cover a refused password, a refused code and a
  // success.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  serve(post(fields(kUser, "guess-pw", kCode)));
  serve(post(fields(kUser, kPassword, "123456")));
  Response ok = serve(post(fields(kUser, kPassword, kCode)));
  std::string out = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
  // The issued token is searched for too. Had that login failed, tokenOf would give an empty
  // string, which is found at position 0, so the check would fail rather than pass unnoticed.
  for (const std::string& secret : {std::string("guess-pw"), std::string(kPassword),
                                    std::string("123456"), std::string(kCode), std::string(kSecret),
                                    tokenOf(ok)}) {
    EXPECT_EQ(out.find(secret), std::string::npos) << secret;
  }
}

TEST_F(LoginTest, DefaultHandlerUsesWallClock) {
  auto handler = website::LoginHandler();
  auto nowSeconds = [] {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  };
  // Drops the frozen session clock from SetUp, so sessions run on real time like this handler.
  middleware::SetSessionClockForTest({});
  // Retry if a 30-second step boundary falls between computing and checking.
  for (int attempt = 0; attempt < 3; ++attempt) {
    int64_t before = nowSeconds();
    Response w;
    handler(post(fields(kUser, kPassword, codeAt(before))), w);
    // Equal quotients mean the code was computed and checked within one step. With before = 59 and
    // a finish at 60 the steps are 1 and 2, so the response is ignored and the attempt repeated.
    if (nowSeconds() / 30 != before / 30) continue;
    EXPECT_EQ(w.status, 200) << w.body;
    EXPECT_FALSE(tokenOf(w).empty());
    return;
  }
  FAIL() << "clock kept crossing step boundaries";
}

TEST(SessionTokenTest, Has44UrlSafeCharactersEndingInPadding) {
  // 43 characters and one padding sign is the base64 length of 32 bytes, here in the URL-safe
  // alphabet.
  static const std::regex shape("[A-Za-z0-9_-]{43}=");
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    auto token = website::generateSessionToken();
    ASSERT_TRUE(token.has_value()) << token.error().text;
    EXPECT_TRUE(std::regex_match(*token, shape)) << *token;
    seen.insert(*token);
  }
  // The set drops duplicates, so 50 entries mean that no token was repeated.
  EXPECT_EQ(seen.size(), 50u);
}

}  // namespace

namespace {

// Strangers fail from the owner's address (one shared proxy address, say)
// until the throttle holds everyone; the device cookie still gets in.
TEST_F(LoginTest, DeviceCookieSkipsTheThrottleUntilItFailsTenTimes) {
  // The guard's clock stays at this instant throughout, so failures cannot age out while the test
  // runs.
  const auto fixed = std::chrono::steady_clock::now();
  auto guard = std::make_shared<middleware::LoginGuard>(middleware::LoginGuardLimits{},
                                                        [fixed] { return fixed; });
  auto devices = std::make_shared<middleware::DeviceCookies>("test key");
  // Captured by reference, so raising it moves both the handler's time and the codes that attempt
  // generates.
  int64_t t = kNow;
  auto handler = website::LoginHandler([&t] { return t; }, website::generateSessionToken, guard, devices);
  // Sends a current code every time, so a 401 comes from the password. All attempts share one
  // address, leaving the device cookie as the only thing that tells clients apart. It follows an
  // unrelated session cookie, so it has to be picked out of the header.
  const auto attempt = [&](const std::string& password, std::optional<std::string> cookie) {
    Request r = post(fields(kUser, password, codeAt(t)));
    r.remoteAddr = "127.0.0.1:4000";
    if (cookie) r.headers.Add("Cookie", "session=x; device=" + *cookie);
    Response w;
    handler(r, w);
    return w;
  };

  Response first = attempt(kPassword, std::nullopt);
  ASSERT_EQ(first.status, 200);
  const auto cookies = first.headers.Values("Set-Cookie");
  // Fatal, because the second entry is read next: the session cookie comes first, the device
  // cookie after it.
  ASSERT_EQ(cookies.size(), 2u);
  // The value is a 24-character id, a dot and a 44-character signature. Max-Age is 400 days (400 *
  // 86400 = 34560000), and the path limits the cookie to login requests.
  static const std::regex deviceCookie(
      "device=([A-Za-z0-9_-]{24}\\.[A-Za-z0-9_-]{43}=); Path=/auth/login; Max-Age=34560000; HttpOnly; Secure; "
      "SameSite=Strict");
  std::smatch m;
  const std::string text(cookies[1]);
  ASSERT_TRUE(std::regex_match(text, m, deviceCookie)) << text;
  const std::string device = m[1];

  for (int i = 0; i < 5; ++i) EXPECT_EQ(attempt("guess", std::nullopt).status, 401);
  // The password is right here, so the 429 shows that the throttle holds regardless of the
  // credentials.
  EXPECT_EQ(attempt(kPassword, std::nullopt).status, 429);
  // Keeps the real id and its dot (24 + 1 characters) and replaces only the signature with one of
  // the right shape, so the refusal depends on the signature and not on the format.
  const std::string forged = device.substr(0, 25) + std::string(43, 'A') + "=";
  EXPECT_EQ(attempt(kPassword, forged).status, 429);

  // Moves to the next step and so to a new code. The guard's clock stands still, so the login that
  // follows is let in by its cookie and not by the passing of time.
  t += 30;
  Response owner = attempt(kPassword, device);
  EXPECT_EQ(owner.status, 200) << owner.body;
  // The same device keeps its cookie.
  EXPECT_NE(owner.headers.Values("Set-Cookie").back().find("device=" + device + ";"), std::string_view::npos);

  // Ten failures with the cookie, and it is a stranger's again.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(attempt("guess", device).status, 401) << i;
  t += 30;
  // Even the right password is now held, as the spent cookie no longer lifts its holder out of the
  // throttled address.
  EXPECT_EQ(attempt(kPassword, device).status, 429);
  // Another device is not affected.
  auto other = devices->NewValue();
  ASSERT_TRUE(other);
  // This value was made by the same DeviceCookies object that the handler uses, so its signature
  // verifies. Its failures are counted apart from those of the first device, although both come
  // from one address.
  EXPECT_EQ(attempt(kPassword, *other).status, 200);
}

// Verify gives back the id when the signature fits. ValueFor rebuilds the same value from the id,
// so signing is deterministic.
TEST(DeviceCookies, SignedWithTheKey) {
  middleware::DeviceCookies a("key a");
  middleware::DeviceCookies b("key b");
  const std::string value = a.NewValue().value();
  const std::string id = value.substr(0, value.find('.'));
  EXPECT_EQ(a.Verify(value), id);
  EXPECT_EQ(a.ValueFor(id), value);
  // In turn: a signature made with another key, no dot, an empty signature, an empty id, and an id
  // changed by one extra character.
  for (const std::string& bad : {b.ValueFor(id), id, id + ".", "." + value.substr(value.find('.') + 1),
                                 std::string("x") + value}) {
    EXPECT_FALSE(a.Verify(bad)) << bad;
  }
}

}  // namespace
