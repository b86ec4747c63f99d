// The request checks in front of the routes. Input: "host\norigin\n
// sec-fetch-site\nauthorization\nremote address\nrest", the rest read as a
// page's markup.
// Properties: a Host that parses names one lower-case host without a port,
// and parsing that name again gives it back; an Origin equal to the own
// origin is never cross-site; a request without Origin and Sec-Fetch-Site
// never is; only the token makes an owner; the client key keeps no port;
// the policy made from any markup is one line that keeps its fixed parts.
#include <cstdint>
#include <string>
#include <string_view>

#include "app/csp.h"
#include "app/hostcheck.h"
#include "check.h"
#include "middleware/crosssite.h"
#include "middleware/login_guard.h"
#include "middleware/owner.h"

namespace {

namespace http = platform::http;

std::string_view takeLine(std::string_view& s) {
  const size_t lf = s.find('\n');
  std::string_view line = s.substr(0, lf);
  s = lf == std::string_view::npos ? std::string_view() : s.substr(lf + 1);
  return line;
}

app::HostAllowList& hosts() {
  static app::HostAllowList list({"portfolio.example"});
  return list;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  const std::string_view host = takeLine(in);
  const std::string_view origin = takeLine(in);
  const std::string_view fetchSite = takeLine(in);
  const std::string_view auth = takeLine(in);
  const std::string_view remote = takeLine(in);

  if (auto name = app::HostName(host)) {
    FUZZ_CHECK(!name->empty());
    for (char c : *name) FUZZ_CHECK(!(c >= 'A' && c <= 'Z'));
    FUZZ_CHECK(app::HostName(name->find(':') != std::string::npos ? "[" + *name + "]" : *name) == name);
    if (*name == "localhost") FUZZ_CHECK(hosts().Allows(host));
  } else {
    FUZZ_CHECK(!hosts().Allows(host));
  }

  http::Request r;
  r.method = "POST";
  r.headers.Add("Host", host);
  (void)middleware::IsCrossSite(r, "http://localhost:8081");
  (void)middleware::IsOwner(r, "");
  FUZZ_CHECK(!middleware::IsCrossSite(r, "http://localhost:8081"));

  http::Request own = r;
  own.headers.Add("Origin", "http://" + std::string(host));
  const bool plainHost = host.find_first_of("/?#@ \t") == std::string_view::npos && !host.empty();
  if (plainHost) FUZZ_CHECK(!middleware::IsCrossSite(own, ""));

  r.headers.Add("Origin", origin);
  r.headers.Add("Sec-Fetch-Site", fetchSite);
  r.headers.Add("Authorization", auth);
  (void)middleware::IsCrossSite(r, origin);
  const bool owner = middleware::IsOwner(r, "fuzz-token");
  if (auth == "Bearer fuzz-token") FUZZ_CHECK(owner);
  if (auth.find("fuzz-token") == std::string_view::npos) FUZZ_CHECK(!owner);

  const std::string key = middleware::ClientKey(remote);
  if (remote.starts_with('[') && remote.find("]:") != std::string_view::npos) {
    FUZZ_CHECK(key.find("]:") == std::string::npos);
  }

  const std::string policy = app::PageCSP(in);
  FUZZ_CHECK(policy.starts_with("default-src 'none'; script-src 'self'"));
  FUZZ_CHECK(policy.ends_with("frame-ancestors 'none'"));
  FUZZ_CHECK(policy.find('\n') == std::string::npos);
  return 0;
}
