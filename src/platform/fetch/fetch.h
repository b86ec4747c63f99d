// Getting one file over HTTP or HTTPS, for the market data feed: a GET
// with an overall deadline and a size cap, certificates checked against
// the system's trust store (and an added CA) with the host name verified.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace platform::fetch {

struct Url {
  bool tls = false;
  std::string host;
  std::string port;
  std::string target;  // path and query, at least "/"
};

// "http://host[:port]/path?query" or "https://…"; fails on anything else
// (another scheme, no host, a port that is no number, user info).
[[nodiscard]] Result<Url> ParseUrl(std::string_view text);

struct Options {
  std::chrono::seconds timeout{30};  // the whole exchange, from resolving to the last byte
  std::size_t maxBytes = 10u << 20;  // of the reply's body
  std::string caFile;                // PEM file of a CA trusted beside the system's
};

// Redirects a GET follows (301, 302, 303, 307, 308), never from https to http.
inline constexpr int kMaxRedirects = 3;

// The body of a 200 reply to a GET of `url`, after at most kMaxRedirects
// redirects (the deadline applies to each request). Fails with a readable text on
// a refused or broken connection, a certificate that does not verify, any
// other status ("the server answered 404"), a body past the cap or the
// deadline. Blocks the calling thread for at most about the timeout.
[[nodiscard]] Result<std::string> Get(std::string_view url, const Options& options);

}  // namespace platform::fetch
