#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "platform/http/request_reader.h"
#include "platform/http/router.h"

namespace {

namespace http = platform::http;

// Each route answers with its own pattern as the body, so a reply names the
// route that served it.
http::Router routerOf(const std::vector<std::string>& patterns) {
  http::Router router;
  for (const auto& pattern : patterns) {
    auto st = router.Handle(pattern, [pattern](const http::Request&, http::Response& w) {
      w.Write(pattern);
    });
    EXPECT_TRUE(st.has_value()) << pattern;
  }
  return router;
}

// The request as the server would hand it on, target escapes and all.
http::Request requestOf(std::string_view method, std::string_view target) {
  const std::string raw = std::string(method) + " " + std::string(target) + " HTTP/1.1\r\nHost: x\r\n\r\n";
  auto req = http::ParseRequest(raw);
  EXPECT_TRUE(req.has_value()) << raw;
  return req ? std::move(*req) : http::Request{};
}

// Registered in the order the application registers its own routes: the
// catch-all first, method-free routes, then method-bound ones.
const std::vector<std::string> kTable = {
    "/",
    "/styles/main",
    "/admin",
    "POST /auth/login",
    "/health/fragment",
    "/health",
    "POST /trade/add",
    "GET /trade/list",
    "/both",
    "POST /both",
    "GET /headed",
    "HEAD /headed",
    "GET /fallback",
    "/fallback",
};

TEST(RouterTest, ChoosesTheRouteByMethodAndPath) {
  struct Case {
    const char* method;
    const char* target;
    const char* route;  // the pattern whose handler answers
  };
  const std::vector<Case> cases = {
      {"GET", "/", "/"},
      {"POST", "/", "/"},
      {"GET", "/styles/main", "/styles/main"},
      {"POST", "/styles/main", "/styles/main"},
      {"DELETE", "/health", "/health"},
      {"GET", "/health?x=1", "/health"},
      {"GET", "/health/fragment", "/health/fragment"},
      // Method-bound routes take their method only, and GET ones HEAD too.
      {"POST", "/trade/add", "POST /trade/add"},
      {"GET", "/trade/add", "/"},
      {"HEAD", "/trade/add", "/"},
      {"GET", "/trade/list", "GET /trade/list"},
      {"HEAD", "/trade/list", "GET /trade/list"},
      {"POST", "/trade/list", "/"},
      {"GET", "/auth/login", "/"},
      {"POST", "/auth/login", "POST /auth/login"},
      {"post", "/auth/login", "/"},
      // A method-bound route beats a method-free one of the same path.
      {"POST", "/both", "POST /both"},
      {"GET", "/both", "/both"},
      // HEAD takes its own route first, then GET's, then a method-free one.
      {"HEAD", "/headed", "HEAD /headed"},
      {"GET", "/headed", "GET /headed"},
      {"HEAD", "/fallback", "GET /fallback"},
      {"PUT", "/fallback", "/fallback"},
      // Every path that no route names goes to the catch-all.
      {"GET", "/nowhere", "/"},
      {"GET", "/health/", "/"},
      {"GET", "/Health", "/"},
      {"HEAD", "/nowhere", "/"},
      // An escaped slash is not a separator: such a path names no route.
      {"GET", "/health%2Ffragment", "/"},
      {"GET", "/health%2ffragment", "/"},
      {"GET", "/he%61lth", "/health"},
      // Cleaning looks at the escaped path, where "..%2F" is no ".." segment.
      {"GET", "/styles/..%2Fadmin", "/"},
  };
  const http::Router router = routerOf(kTable);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.target);
    http::Response w;
    router.Serve(requestOf(c.method, c.target), w);
    EXPECT_EQ(w.status, 200);
    EXPECT_EQ(w.body, c.route);
  }
}

TEST(RouterTest, RedirectsToTheCleanedPath) {
  struct Case {
    const char* method;
    const char* target;
    const char* location;
    const char* contentType;  // empty: none set
    const char* body;
  };
  const std::vector<Case> cases = {
      {"GET", "/styles/../admin", "/admin", "text/html; charset=utf-8",
       "<a href=\"/admin\">Moved Permanently</a>.\n\n"},
      {"GET", "//health", "/health", "text/html; charset=utf-8",
       "<a href=\"/health\">Moved Permanently</a>.\n\n"},
      {"GET", "/a/./b/?q=1&r=<", "/a/b/?q=1&r=<", "text/html; charset=utf-8",
       "<a href=\"/a/b/?q=1&amp;r=&lt;\">Moved Permanently</a>.\n\n"},
      {"GET", "/..", "/", "text/html; charset=utf-8", "<a href=\"/\">Moved Permanently</a>.\n\n"},
      {"HEAD", "/trade//list", "/trade/list", "text/html; charset=utf-8", ""},
      {"POST", "/trade/./add", "/trade/add", "", ""},
  };
  const http::Router router = routerOf(kTable);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.target);
    http::Response w;
    router.Serve(requestOf(c.method, c.target), w);
    EXPECT_EQ(w.status, 301);
    EXPECT_EQ(w.headers.Get("Location").value_or("(none)"), c.location);
    EXPECT_EQ(w.headers.Get("Content-Type").value_or(""), c.contentType);
    EXPECT_EQ(w.body, c.body);
  }
}

TEST(RouterTest, WithoutCatchAllUnknownPathsAre404) {
  const http::Router router = routerOf({"GET /only"});
  struct Case {
    const char* method;
    const char* target;
    int status;
  };
  const std::vector<Case> cases = {
      {"GET", "/only", 200},
      {"HEAD", "/only", 200},
      {"POST", "/only", 404},
      {"GET", "/other", 404},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.target);
    http::Response w;
    router.Serve(requestOf(c.method, c.target), w);
    EXPECT_EQ(w.status, c.status);
    if (c.status == 404) {
      EXPECT_EQ(w.body, "404 page not found\n");
    }
  }
}

TEST(RouterTest, MethodBoundCatchAllTakesItsMethodAndHead) {
  const http::Router router = routerOf({"GET /", "/x"});
  struct Case {
    const char* method;
    const char* target;
    int status;
    const char* body;
  };
  const std::vector<Case> cases = {
      {"GET", "/anything", 200, "GET /"},
      {"HEAD", "/anything", 200, "GET /"},
      {"POST", "/anything", 404, "404 page not found\n"},
      {"POST", "/x", 200, "/x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.target);
    http::Response w;
    router.Serve(requestOf(c.method, c.target), w);
    EXPECT_EQ(w.status, c.status);
    EXPECT_EQ(w.body, c.body);
  }
}

TEST(RouterTest, RefusesMalformedAndDuplicatePatterns) {
  struct Case {
    std::vector<std::string> earlier;
    const char* pattern;
    bool ok;
  };
  const std::vector<Case> cases = {
      {{}, "/health", true},
      {{}, "GET /health", true},
      {{}, "health", false},
      {{}, "GET health", false},
      {{}, "", false},
      {{"/health"}, "/health", false},
      {{"GET /health"}, "GET /health", false},
      {{"/health"}, "GET /health", true},
      {{"GET /health"}, "POST /health", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    http::Router router = routerOf(c.earlier);
    auto st = router.Handle(c.pattern, [](const http::Request&, http::Response&) {});
    EXPECT_EQ(st.has_value(), c.ok);
    EXPECT_EQ(router.size(), c.earlier.size() + (c.ok ? 1 : 0));
  }
}

}  // namespace
