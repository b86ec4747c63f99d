/*
 * Checks how a Host header is reduced to a bare name and which names the allow list then accepts.
 * The port plays no part in the match.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/hostcheck.h"

namespace {

TEST(HostName, Forms) {
  // Names come out in lower case with one trailing dot removed, and IPv6 addresses in short form,
  // so [0:0::1] gives ::1. Two trailing dots are refused.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"localhost", "localhost"},
      {"LocalHost:8080", "localhost"},
      {"example.com.", "example.com"},
      {"[::1]:80", "::1"},
      {"[0:0::1]", "::1"},
      {"10.0.0.1:65535", "10.0.0.1"},
      {"", std::nullopt},
      {":80", std::nullopt},
      {"a b", std::nullopt},
      {"[::1", std::nullopt},
      {"[nope]", std::nullopt},
      {"host:port", std::nullopt},
      {"host:123456", std::nullopt},
      {"evil.example/x", std::nullopt},
      {"a..b", std::nullopt},
      {".a", std::nullopt},
      {"a..", std::nullopt},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(app::HostName(in), want) << in;
}

TEST(HostAllowList, DefaultsAndExtras) {
  // The port of an extra entry is dropped, so proxy.example:443 also admits port 8443.
  app::HostAllowList list({"portfolio.example", "proxy.example:443"});
  for (const char* ok : {"localhost", "localhost:1", "127.0.0.1", "127.9.9.9:80", "[::1]", "a.localhost",
                         "portfolio.example", "PROXY.example:8443"}) {
    EXPECT_TRUE(list.Allows(ok)) << ok;
  }
  for (const char* bad : {"evil.example", "localhost.evil.example", "portfolio.example.evil", "128.0.0.1", ""}) {
    EXPECT_FALSE(list.Allows(bad)) << bad;
  }
}

}  // namespace
