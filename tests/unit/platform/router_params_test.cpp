#include <gtest/gtest.h>

#include <string>

#include "platform/http/router.h"

namespace {

using platform::http::Request;
using platform::http::Response;
using platform::http::Router;

platform::http::Handler named(std::string name) {
  return [name](const Request&, Response& w) { w.Write(name); };
}

std::string serve(const Router& router, std::string method, std::string path) {
  Request r;
  r.method = std::move(method);
  r.path = path;
  r.rawPath = path;
  Response w;
  router.Serve(r, w);
  return w.body;
}

TEST(RouterSegments, NamedSegmentsMatchOneSegmentAndExactPathsWin) {
  Router router;
  ASSERT_TRUE(router.Handle("/", named("site")).has_value());
  ASSERT_TRUE(router.Handle("PUT /trade/{id}", named("put trade")).has_value());
  ASSERT_TRUE(router.Handle("GET /trade/list", named("list")).has_value());
  ASSERT_TRUE(router.Handle("DELETE /trade/{id}", named("delete trade")).has_value());
  ASSERT_TRUE(router.Handle("PUT /trade/add", named("exact put")).has_value());
  ASSERT_TRUE(router.Handle("/trade/fragment", named("fragment")).has_value());
  ASSERT_TRUE(router.Handle("GET /trade/fragment/{page}", named("fragment page")).has_value());
  struct Case {
    const char* method;
    const char* path;
    const char* served;
  };
  const Case cases[] = {
      {"PUT", "/trade/12", "put trade"},
      {"DELETE", "/trade/12", "delete trade"},
      // A path that an exact route names is that route's, or the catch-all's
      // for a method the route does not take, never a pattern's.
      {"DELETE", "/trade/list", "site"},
      {"PUT", "/trade/add", "exact put"},  // registered after the pattern, still first
      {"DELETE", "/trade/add", "site"},
      {"DELETE", "/trade/fragment", "fragment"},  // an any-method route beats a method's pattern
      {"PUT", "/trade/fragment", "fragment"},
      {"GET", "/trade/fragment/2", "fragment page"},
      {"GET", "/trade/list", "list"},
      {"GET", "/trade/12", "site"},        // no GET pattern
      {"PUT", "/trade", "site"},           // the segment is required
      {"PUT", "/trade/12/x", "site"},      // and only one
      {"POST", "/trade/12", "site"},
  };
  for (const auto& c : cases) EXPECT_EQ(serve(router, c.method, c.path), c.served) << c.method << " " << c.path;
}

TEST(RouterSegments, PathSegment) {
  EXPECT_EQ(platform::http::PathSegment("/trade/12", 0), "trade");
  EXPECT_EQ(platform::http::PathSegment("/trade/12", 1), "12");
  EXPECT_EQ(platform::http::PathSegment("/trade/12", 2), "");
  EXPECT_EQ(platform::http::PathSegment("/", 0), "");
  EXPECT_EQ(platform::http::PathSegment("/a/b/", 1), "b");
}

}  // namespace
