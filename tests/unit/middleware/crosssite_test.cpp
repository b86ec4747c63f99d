/*
 * Checks how a request is judged cross-site from its Origin, Sec-Fetch-Site and Host headers plus
 * one allowed origin. Each table row becomes a fresh request, and its verdict is compared with the
 * expected one. The rows also fix what wins when two signals disagree: the allowed origin passes
 * despite a cross-site fetch, while the host's own origin does not.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "middleware/crosssite.h"

namespace {

struct CrossSiteCase {
  const char* name;
  // nullopt leaves the header out of the request, which is a different case from sending it with a
  // value such as "null".
  std::optional<std::string> origin;
  std::optional<std::string> fetchSite;
  std::string host;
  bool crossSite;
};

TEST(IsCrossSite, Table) {
  const std::string allowed = "http://localhost:8081";
  const std::vector<CrossSiteCase> cases = {
      {"no Origin, no Sec-Fetch-Site", std::nullopt, std::nullopt, "localhost:8080", false},
      {"own origin", "http://localhost:8080", std::nullopt, "localhost:8080", false},
      {"own origin over https", "https://localhost:8080", std::nullopt, "localhost:8080", false},
      {"own origin, default port left out", "https://example.com", std::nullopt, "example.com:443", false},
      {"host in other case", "http://Example.COM", std::nullopt, "example.com", false},
      {"the CORS origin", "http://localhost:8081", "cross-site", "localhost:8080", false},
      {"other port", "http://localhost:9", std::nullopt, "localhost:8080", true},
      {"other host", "http://evil.example", std::nullopt, "localhost:8080", true},
      {"null", "null", std::nullopt, "localhost:8080", true},
      {"origin with a path", "http://localhost:8080/x", std::nullopt, "localhost:8080", true},
      {"origin with user info", "http://a@localhost:8080", std::nullopt, "localhost:8080", true},
      {"no scheme", "localhost:8080", std::nullopt, "localhost:8080", true},
      {"Sec-Fetch-Site cross-site", std::nullopt, "cross-site", "localhost:8080", true},
      {"Sec-Fetch-Site same-site", std::nullopt, "same-site", "localhost:8080", false},
      {"Sec-Fetch-Site none", std::nullopt, "none", "localhost:8080", false},
      {"own origin, cross-site fetch", "http://localhost:8080", "cross-site", "localhost:8080", true},
  };
  for (const auto& c : cases) {
    platform::http::Request r;
    r.method = "POST";
    r.headers.Add("Host", c.host);
    if (c.origin) r.headers.Add("Origin", *c.origin);
    if (c.fetchSite) r.headers.Add("Sec-Fetch-Site", *c.fetchSite);
    EXPECT_EQ(middleware::IsCrossSite(r, allowed), c.crossSite) << c.name;
  }
}

// Without a Host header there is nothing to compare the Origin with, so the answer must be
// cross-site instead of a pass.
TEST(IsCrossSite, OriginWithoutHost) {
  platform::http::Request r;
  r.headers.Add("Origin", "http://localhost:8080");
  EXPECT_TRUE(middleware::IsCrossSite(r, ""));
}

}  // namespace
