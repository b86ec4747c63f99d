/*
 * Builds content security policies from page markup and checks which script sources they grant.
 * Most checks first cut out the script-src part, because style-src carries 'unsafe-inline' even
 * for a plain page and a search of the whole policy would find it there.
 */
#include <string>

#include <gtest/gtest.h>

#include "app/csp.h"
#include "website/pages.h"

namespace {

std::string scriptSources(const std::string& policy) {
  // The search text ends in a space so that a longer directive name does not match. Without the
  // directive, find gives npos and substr throws, which fails the test.
  const auto from = policy.find("script-src ");
  return policy.substr(from, policy.find(';', from) - from);
}

TEST(PageCSP, AllowsExactlyWhatTheMarkupHolds) {
  // The hashes are of the texts "f()", "g(\"x\")", "h()" and "alert(1)".
  const std::string html =
      "<!DOCTYPE html><head><script src=\"https://cdn.example/lib.js\" integrity=\"x\"></script>"
      "<script src=\"/local.js\"></script></head><body>"
      "<!-- <script>not this</script> -->"
      "<button onclick=\"f()\">a</button><a ONCLICK='g(&quot;x&quot;)'>b</a>"
      "<div hx-on::error=\"this.innerHTML = '<b onclick=&quot;h()&quot;>'\"></div>"
      "<script>alert(1)</script></body>";
  // A script inside an HTML comment gets no hash and /local.js is covered by 'self'. Attribute
  // names match in either case, and entities are decoded before hashing, so g(&quot;x&quot;) is
  // hashed as g("x"). The hx-on text itself gets no hash, but the onclick in the markup it writes
  // does, which makes four hashes. 'unsafe-hashes' is what lets a browser apply them to handler
  // attributes.
  const std::string script = scriptSources(app::PageCSP(html));
  EXPECT_EQ(script,
            "script-src 'self' https://cdn.example/lib.js 'sha256-bhHHL3z2vDgxUt0W3dWQOrprscmda2Y5pLsLg4GF+pI=' "
            "'unsafe-hashes' 'sha256-GcEEE0IkDzIP5EQ6DXZaDPORqT5RTBELX8Fyzyg9yvo=' "
            "'sha256-JtcO2GyxEHPCoBG004N6kX+dNMaINWrLtvYaj2ao1RE=' "
            "'sha256-oJoPZlmA5/KzBWVrwVqBLg4+yDQC1S06dLk+l0OXZq0=' 'unsafe-eval'");
}

TEST(PageCSP, AddressesThatWouldBreakThePolicyAreLeftOut) {
  for (const char* src : {"https://a.example/x.js\nX-Injected: 1", "https://a.example/x.js; script-src *",
                          "https://a.example/'unsafe-inline'", "javascript:alert(1)", "https://a.example/\xC3\xA9.js"}) {
    // The address goes into the markup as it is, so a newline, semicolon or quote reaches PageCSP
    // unescaped. One such character would end the header or the directive early if copied into the
    // policy.
    const std::string policy = app::PageCSP(std::string("<script src=\"") + src + "\"></script>");
    EXPECT_EQ(scriptSources(policy), "script-src 'self'") << src;
    EXPECT_EQ(policy.find('\n'), std::string::npos);
  }
}

TEST(PageCSP, PlainPageNeedsNothingInline) {
  const std::string policy = app::PageCSP("<html><body><p>hi</p></body></html>");
  EXPECT_EQ(policy,
            "default-src 'none'; script-src 'self'; style-src 'self' https://fonts.googleapis.com 'unsafe-inline'"
            "; font-src 'self' https://fonts.gstatic.com; img-src 'self' data:; connect-src 'self'"
            "; form-action 'self'; base-uri 'none'; object-src 'none'; frame-ancestors 'none'");
}

TEST(PageCSP, ServedPagesNeverAllowInlineScriptWholesale) {
  for (auto page : {website::indexHTML(), website::loginxHTML(), website::adminHTML()}) {
    const std::string script = scriptSources(app::PageCSP(page));
    EXPECT_EQ(script.find("'unsafe-inline'"), std::string::npos) << script;
    EXPECT_NE(script.find("'self'"), std::string::npos);
  }
}

}  // namespace
