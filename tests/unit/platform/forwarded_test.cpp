/*
 * Checks which client address is taken from the headers that proxies add. ProxyList::Parse turns a
 * comma-separated text into addresses and blocks. ForwardedClient uses that list both to decide
 * whether the direct peer may name a client and to pass over listed hops, and it returns nothing
 * if no usable address is left.
 */
#include "platform/http/forwarded.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using platform::http::ForwardedClient;
using platform::http::Headers;
using platform::http::ProxyList;

TEST(ProxyList, AddressesAndBlocks) {
  auto list = ProxyList::Parse(" 127.0.0.1, 10.0.0.0/8 ,::1, fd00::/8,192.168.1.128/25");
  ASSERT_TRUE(list.has_value());
  for (const char* in : {"127.0.0.1", "10.1.2.3", "::1", "fd12::5", "192.168.1.200", "::ffff:10.0.0.1"}) {
    EXPECT_TRUE(list->Contains(in)) << in;
  }
  for (const char* out : {"127.0.0.2", "11.0.0.1", "::2", "fe00::1", "192.168.1.127", "", "localhost"}) {
    EXPECT_FALSE(list->Contains(out)) << out;
  }
  // An empty text is a valid list without entries, not an error.
  EXPECT_TRUE(ProxyList::Parse("")->Empty());
  for (const char* bad : {"proxy.example", "10.0.0.0/33", "10.0.0.0/", "::/129", "1.2.3.4/8x"}) {
    EXPECT_FALSE(ProxyList::Parse(bad).has_value()) << bad;
  }
}

TEST(ForwardedClient, OnlyFromATrustedPeer) {
  const auto proxies = *ProxyList::Parse("127.0.0.1, 10.0.0.0/8");
  struct Case {
    const char* name;
    const char* peer;
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<std::string> client;
  };
  const Case cases[] = {
      {"a trusted proxy", "127.0.0.1:5000", {{"X-Forwarded-For", "203.0.113.7"}}, "203.0.113.7"},
      {"anyone else", "198.51.100.1:5000", {{"X-Forwarded-For", "203.0.113.7"}}, std::nullopt},
      {"a made-up first entry", "127.0.0.1:5000", {{"X-Forwarded-For", "1.1.1.1, 203.0.113.7"}}, "203.0.113.7"},
      {"through two of ours", "127.0.0.1:5000", {{"X-Forwarded-For", "203.0.113.7, 10.0.0.5"}}, "203.0.113.7"},
      {"several fields", "127.0.0.1:5000", {{"X-Forwarded-For", "203.0.113.7"}, {"X-Forwarded-For", "10.0.0.5"}},
       "203.0.113.7"},
      {"IPv6 with port", "127.0.0.1:5000", {{"X-Forwarded-For", "[2001:db8::1]:4711"}}, "[2001:db8::1]"},
      {"Forwarded", "127.0.0.1:5000", {{"Forwarded", "for=192.0.2.60;proto=https, for=\"[2001:db8::7]:80\""}},
       "[2001:db8::7]"},
      {"X-Forwarded-For first", "127.0.0.1:5000",
       {{"Forwarded", "for=192.0.2.60"}, {"X-Forwarded-For", "203.0.113.7"}}, "203.0.113.7"},
      {"no header", "127.0.0.1:5000", {}, std::nullopt},
      {"an unusable nearest hop", "127.0.0.1:5000", {{"X-Forwarded-For", "203.0.113.7, unknown"}}, std::nullopt},
      {"only our own", "127.0.0.1:5000", {{"X-Forwarded-For", "10.0.0.1"}}, std::nullopt},
  };
  for (const Case& c : cases) {
    Headers h;
    // One case sends the same field twice and needs both values, in order.
    for (const auto& [k, v] : c.headers) h.Add(k, v);
    EXPECT_EQ(ForwardedClient(h, c.peer, proxies), c.client) << c.name;
    // With an empty list no peer may name a client, so the same headers must give nothing.
    EXPECT_EQ(ForwardedClient(h, c.peer, ProxyList()), std::nullopt) << c.name;
  }
}

}  // namespace
