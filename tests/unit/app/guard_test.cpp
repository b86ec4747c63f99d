/*
 * Wraps a small handler in GuardRoute and checks whether a request gets through to it or is
 * answered by the guard. The requests carry no path, so the route pattern is what tells the routes
 * apart. Each test varies the settings, the headers or the body size and reads the result from
 * Served.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/guard.h"

namespace {

using platform::http::Request;
using platform::http::Response;

TEST(IsWritePattern, ByMethod) {
  for (const char* p : {"POST /trade/add", "PUT /trade/{id}", "PATCH /x", "DELETE /dividend/{id}"}) {
    EXPECT_TRUE(app::IsWritePattern(p)) << p;
  }
  // A pattern without a method does not count as a write, and the method must match as a whole
  // word, so POSTX is not POST.
  for (const char* p : {"/", "/health", "GET /trade/list", "HEAD /x", "OPTIONS /x", "POSTX /y"}) {
    EXPECT_FALSE(app::IsWritePattern(p)) << p;
  }
}

struct Served {
  int status;
  bool reached;
  std::string body;
};

Served serve(const std::string& pattern, const app::SecuritySettings& s, Request r) {
  // The handler sets this by reference while h runs, so it is read only after the call. It tells a
  // refusal from a handler that happened to reply with the same status.
  bool reached = false;
  auto h = app::GuardRoute(pattern, [&](const Request&, Response& w) { reached = true; w.Write("ok"); }, s);
  Response w;
  h(r, w);
  return {w.status, reached, w.body};
}

Request post(std::string body = "{}") {
  Request r;
  r.method = "POST";
  r.headers.Add("Host", "localhost:8080");
  r.body = std::move(body);
  return r;
}

TEST(GuardRoute, WritesWithAndWithoutToken) {
  app::SecuritySettings open;
  app::SecuritySettings locked;
  locked.apiToken = "secret";
  EXPECT_TRUE(serve("POST /price/add", open, post()).reached);
  auto refused = serve("POST /price/add", locked, post());
  EXPECT_EQ(refused.status, 401);
  EXPECT_FALSE(refused.reached);
  auto r = post();
  r.headers.Add("Authorization", "Bearer secret");
  // The request still says POST here; the pattern is what makes this a DELETE route.
  EXPECT_TRUE(serve("DELETE /trade/{id}", locked, r).reached);
  // The way in and out needs no owner.
  EXPECT_TRUE(serve("POST /auth/login", locked, post()).reached);
  EXPECT_TRUE(serve("POST /auth/logout", locked, post()).reached);
}

TEST(GuardRoute, BodyCapAndItsExceptions) {
  app::SecuritySettings open;
  // One byte over the limit is refused with 413, while a body of exactly kMaxJsonBody bytes passes
  // below. Imports and the login route take the larger body.
  const std::string big(app::kMaxJsonBody + 1, ' ');
  auto refused = serve("PUT /trade/{id}", open, post(big));
  EXPECT_EQ(refused.status, 413);
  EXPECT_EQ(refused.body, "request body too large\n");
  EXPECT_TRUE(serve("PUT /trade/{id}", open, post(std::string(app::kMaxJsonBody, ' '))).reached);
  EXPECT_TRUE(serve("POST /import/trades", open, post(big)).reached);
  EXPECT_TRUE(serve("POST /auth/login", open, post(big)).reached);
}

TEST(GuardRoute, CrossSiteRefusedOnEveryWrite) {
  // Neither a token nor a private dashboard is set, so the 403 can come only from the Origin
  // header. The login and logout routes, exempt from the owner check, are not exempt from this
  // one.
  app::SecuritySettings open;
  for (const char* pattern : {"POST /trade/add", "POST /auth/login", "POST /auth/logout", "PATCH /x"}) {
    auto r = post();
    r.headers.Add("Origin", "http://evil.example");
    auto got = serve(pattern, open, r);
    EXPECT_EQ(got.status, 403) << pattern;
    EXPECT_FALSE(got.reached);
  }
}

TEST(GuardRoute, PrivateDashboard) {
  app::SecuritySettings priv;
  priv.dashboardPublic = false;
  Request get;
  get.method = "GET";
  EXPECT_EQ(serve("/positions/fragment", priv, get).status, 401);
  EXPECT_EQ(serve("GET /trade/list", priv, get).status, 401);
  // The front page answers with a redirect, where fragments and data routes get a plain 401.
  EXPECT_EQ(serve("/", priv, get).status, 303);
  for (const char* open : {"/login", "/styles/login", "/admin"}) EXPECT_TRUE(serve(open, priv, get).reached) << open;
  // Writes need the owner even without a token.
  EXPECT_EQ(serve("POST /trade/add", priv, post()).status, 401);
}

}  // namespace
