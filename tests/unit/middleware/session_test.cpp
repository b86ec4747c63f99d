/*
 * Checks a guard that wraps a handler and lets a request through if its session cookie holds a
 * registered, unexpired token, and otherwise redirects to /login. Tokens and the clock live in
 * process-wide state, so the fixture resets them around each test and supplies now_ as the time. A
 * test registers tokens, moves now_ if age matters, then sends a request through serve and reads
 * the response.
 */
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "middleware/session.h"

namespace {

using platform::http::Request;
using platform::http::Response;

constexpr const char* kClearing = "session=; Path=/; Max-Age=0; HttpOnly; Secure";
constexpr const char* kSeeOther = "<a href=\"/login\">See Other</a>.\n\n";

class SessionGuardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Sessions outlast a single test, so start empty; the clock goes in before tokens are
    // registered, since their age is counted from it.
    middleware::ResetSessionsForTest();
    middleware::SetSessionClockForTest([this] { return now_; });
    guard_ = middleware::RequireSession([this](const Request& r, Response& w) {
      ++calls_;
      seenMethod_ = r.method;
      w.headers.Set("Content-Type", "text/html; charset=utf-8");
      w.Write("admin page");
    });
  }
  void TearDown() override {
    // The clock lambda captures this, so it must be removed before the fixture is destroyed, or a
    // later call would read a dead object.
    middleware::SetSessionClockForTest({});
    middleware::ResetSessionsForTest();
  }

  Response serve(const std::string& method, const std::vector<std::string>& cookies) {
    Request r;
    r.method = method;
    r.target = r.rawPath = r.path = "/admin";
    for (const auto& c : cookies) r.headers.Add("Cookie", c);
    Response w;
    guard_(r, w);
    return w;
  }

  int64_t now_ = 1700000000;
  int calls_ = 0;
  std::string seenMethod_;
  platform::http::Handler guard_;
};

TEST_F(SessionGuardTest, LetsInOnlyKnownTokens) {
  middleware::RegisterSession("tok-A");
  middleware::RegisterSession("tok-B=");
  struct Case {
    const char* name;
    std::string method;
    std::vector<std::string> cookies;
    bool passes;
    bool clears;  // only meaningful when refused
  };
  const std::vector<Case> cases = {
      {"no cookie", "GET", {}, false, false},
      {"other cookies only", "GET", {"theme=dark"}, false, false},
      {"unknown token", "GET", {"session=never-issued"}, false, true},
      {"empty value", "GET", {"session="}, false, true},
      {"known token", "GET", {"session=tok-A"}, true, false},
      {"known token with '='", "GET", {"theme=dark; session=tok-B="}, true, false},
      {"quoted known token", "GET", {"session=\"tok-A\""}, true, false},
      {"first of two counts: unknown then known", "GET", {"session=nope; session=tok-A"}, false, true},
      {"first of two counts: known then unknown", "GET", {"session=tok-A", "session=nope"}, true, false},
      {"token is case-sensitive", "GET", {"session=TOK-A"}, false, true},
      {"POST with token", "POST", {"session=tok-A"}, true, false},
      {"POST without cookie", "POST", {}, false, false},
      {"POST with unknown token", "POST", {"session=nope"}, false, true},
      {"HEAD without cookie", "HEAD", {}, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one fixture and its tokens, so the count starts over for each. seenMethod_
    // needs no reset, as a count of 1 proves that this request wrote it.
    calls_ = 0;
    Response w = serve(c.method, c.cookies);
    if (c.passes) {
      EXPECT_EQ(calls_, 1);
      EXPECT_EQ(seenMethod_, c.method);
      EXPECT_EQ(w.status, 200);
      EXPECT_EQ(w.body, "admin page");
      EXPECT_FALSE(w.headers.Has("Set-Cookie"));
      continue;
    }
    EXPECT_EQ(calls_, 0);
    EXPECT_EQ(w.status, 303);
    EXPECT_EQ(w.headers.Get("Location"), "/login");
    // The cookie is cleared only if a session cookie was sent; with none there is nothing for the
    // browser to drop.
    if (c.clears) {
      EXPECT_EQ(w.headers.Values("Set-Cookie"), std::vector<std::string_view>{kClearing});
    } else {
      EXPECT_FALSE(w.headers.Has("Set-Cookie"));
    }
    // A refused GET gets a small link page, HEAD the same content type without the body, and POST
    // neither.
    if (c.method == "GET") {
      EXPECT_EQ(w.headers.Get("Content-Type"), "text/html; charset=utf-8");
      EXPECT_EQ(w.body, kSeeOther);
    } else if (c.method == "HEAD") {
      EXPECT_EQ(w.headers.Get("Content-Type"), "text/html; charset=utf-8");
      EXPECT_EQ(w.body, "");
    } else {
      EXPECT_FALSE(w.headers.Has("Content-Type"));
      EXPECT_EQ(w.body, "");
    }
  }
}

TEST_F(SessionGuardTest, TokenExpiresAfterOneDay) {
  const int64_t issued = now_;
  middleware::RegisterSession("tok");
  struct Case {
    int64_t age;
    bool passes;
  };
  // Life ends at exactly 86400 seconds: a token aged 86399 still passes, one aged 86400 does not.
  for (const Case c : {Case{0, true}, Case{86399, true}, Case{86400, false}, Case{200000, false}}) {
    SCOPED_TRACE(c.age);
    now_ = issued + c.age;
    Response w = serve("GET", {"session=tok"});
    EXPECT_EQ(w.status, c.passes ? 200 : 303);
    if (!c.passes) {
      EXPECT_EQ(w.headers.Values("Set-Cookie"), std::vector<std::string_view>{kClearing});
    }
  }
}

TEST_F(SessionGuardTest, RegisteringAgainDoesNotExtendLife) {
  const int64_t issued = now_;
  middleware::RegisterSession("tok");
  now_ = issued + 80000;
  middleware::RegisterSession("tok");
  // The second registration is only 6400 seconds old here, so a refusal shows that the time of the
  // first one was kept.
  now_ = issued + 86400;
  EXPECT_EQ(serve("GET", {"session=tok"}).status, 303);
}

TEST_F(SessionGuardTest, RegisterPrunesExpiredEntries) {
  const int64_t t0 = now_;
  middleware::RegisterSession("old");
  now_ = t0 + 50000;
  middleware::RegisterSession("mid");
  now_ = t0 + 86400;  // "old" has expired, "mid" has not
  middleware::RegisterSession("new");
  // Moving the clock back shows what is still stored: a pruned entry stays
  // gone even at a time when it would have been live.
  now_ = t0 + 1;
  EXPECT_EQ(serve("GET", {"session=old"}).status, 303);
  EXPECT_EQ(serve("GET", {"session=mid"}).status, 200);
  // "new" was registered at t0 + 86400, so its age is now -86399; a token dated ahead of the clock
  // still passes.
  EXPECT_EQ(serve("GET", {"session=new"}).status, 200);
}

TEST_F(SessionGuardTest, ResetForgetsEveryToken) {
  middleware::RegisterSession("tok");
  // Proves that the token worked before the reset, so the refusal below comes from the reset.
  ASSERT_EQ(serve("GET", {"session=tok"}).status, 200);
  middleware::ResetSessionsForTest();  // as after a restart
  Response w = serve("GET", {"session=tok"});
  EXPECT_EQ(w.status, 303);
  EXPECT_EQ(w.headers.Values("Set-Cookie"), std::vector<std::string_view>{kClearing});
}

}  // namespace
