/*
 * Checks that ParseUrl splits an address into a TLS flag, host, port and request target, and that
 * it refuses other forms with an exact message, each test walking a table and naming the failing
 * address.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/fetch/fetch.h"

namespace {

TEST(FetchUrl, ParsesHttpAndHttpsAddresses) {
  struct Case {
    const char* text;
    bool tls;
    const char* host;
    const char* port;
    const char* target;
  };
  const Case cases[] = {
      {"http://127.0.0.1:8081/q/SAP.DE?from=2024-01-01", false, "127.0.0.1", "8081", "/q/SAP.DE?from=2024-01-01"},
      {"https://www.ecb.europa.eu/stats/eurofxref/eurofxref-daily.xml", true, "www.ecb.europa.eu", "443",
       "/stats/eurofxref/eurofxref-daily.xml"},
      {"http://localhost", false, "localhost", "80", "/"},
      {"https://example.org?x=1", true, "example.org", "443", "/?x=1"},
      {"http://[::1]:9000/r", false, "::1", "9000", "/r"},
  };
  for (const auto& c : cases) {
    auto url = platform::fetch::ParseUrl(c.text);
    // Ends the test on a refusal, since the fields below can't be read from a result that holds an
    // error.
    ASSERT_TRUE(url.has_value()) << c.text << ": " << url.error().text;
    EXPECT_EQ(url->tls, c.tls) << c.text;
    EXPECT_EQ(url->host, c.host) << c.text;
    EXPECT_EQ(url->port, c.port) << c.text;
    EXPECT_EQ(url->target, c.target) << c.text;
  }
}

TEST(FetchUrl, RefusesOtherForms) {
  struct Case {
    const char* text;
    const char* error;
  };
  const Case cases[] = {
      {"ftp://example.org/x", "the address must start with http:// or https://"},
      {"example.org/x", "the address must start with http:// or https://"},
      {"http:///x", "the address has no host"},
      {"http://example.org:http/x", "the address has a bad port"},
      {"http://user:pw@example.org/", "the address must not hold a user name"},
      {"http://[::1/x", "the address has an unclosed ["},
  };
  for (const auto& c : cases) {
    auto url = platform::fetch::ParseUrl(c.text);
    ASSERT_FALSE(url.has_value()) << c.text;
    // The whole text is compared, so rewording a message in the parser breaks this test.
    EXPECT_EQ(url.error().text, c.error) << c.text;
  }
}

}  // namespace
