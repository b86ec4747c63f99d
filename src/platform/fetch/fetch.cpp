/*
 * Fetches one body with a blocking call built on Asio coroutines. Get parses the address and runs
 * one exchange per hop, each on its own io_context and connection, going round again while a reply
 * carries a location. The coroutine returns nothing: it writes its outcome into an optional owned
 * by runExchange, and an optional still empty after the timed run means the deadline passed.
 * Failures come back as error texts that mostly name the step that failed.
 */
#include "platform/fetch/fetch.h"

#include <fmt/format.h>
#include <openssl/ssl.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <optional>

namespace platform::fetch {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using boost::system::error_code;

// False for the empty text, so an address ending in a bare colon counts as having a bad port.
bool digits(std::string_view s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos; }

std::string describe(const error_code& ec) {
  if (ec == http::error::body_limit) return "the reply is larger than the cap";
  if (ec.category() == asio::error::get_ssl_category()) {
    const std::string reason = ec.message();
    return "TLS: " + reason;
  }
  return ec.message();
}

// What one exchange gave: a body, or where the server sends the client.
struct Reply {
  std::string body;
  std::string location;  // set for a redirect
};

// Other 3xx statuses, such as 304, are left out, so exchange reports them as failures.
bool redirect(http::status s) {
  return s == http::status::moved_permanently || s == http::status::found || s == http::status::see_other ||
         s == http::status::temporary_redirect || s == http::status::permanent_redirect;
}

// One exchange; `result` is set when it ends, by success or failure.
template <class Stream>
asio::awaitable<void> exchange(Stream& stream, const Url& url, const Options& options, bool tls,
                               std::optional<Result<Reply>>& result) {
  error_code ec;
  auto fail = [&](std::string_view step) {
    result = platform::Fail(fmt::format("{}: {}", step, describe(ec)));
  };
  // For TLS this is the TCP stream underneath, for plain HTTP the stream itself, so one connect
  // call serves both.
  auto& tcpStream = beast::get_lowest_layer(stream);
  tcp::resolver resolver(co_await asio::this_coro::executor);
  // redirect_error stores a failure in ec instead of throwing, so ec has to be checked after each
  // step, before the next one overwrites it.
  auto endpoints = co_await resolver.async_resolve(url.host, url.port, asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return fail("resolve " + url.host);
  co_await tcpStream.async_connect(endpoints, asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return fail("connect");
  // A plain tcp_stream has no async_handshake, so the branch must vanish at compile time; testing
  // `tls` alone would not compile.
  if constexpr (!std::is_same_v<Stream, beast::tcp_stream>) {
    if (tls) {
      co_await stream.async_handshake(ssl::stream_base::client, asio::redirect_error(asio::use_awaitable, ec));
      if (ec) co_return fail("handshake");
    }
  }
  http::request<http::empty_body> req{http::verb::get, url.target, 11};
  req.set(http::field::host, url.host);
  req.set(http::field::user_agent, "portfolio");
  req.set(http::field::accept, "*/*");
  // Each hop opens its own connection, so the server need not keep this one open.
  req.set(http::field::connection, "close");
  co_await http::async_write(stream, req, asio::redirect_error(asio::use_awaitable, ec));
  if (ec) co_return fail("send");
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  parser.header_limit(64 << 10);
  // Both limits must be set before the read, which then stops with an error instead of buffering
  // an oversized reply.
  parser.body_limit(options.maxBytes);
  co_await http::async_read(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
  // The shift gives whole MiB for the text: the default 10u << 20 is shown as 10.
  if (ec == http::error::body_limit) {
    result = platform::Fail(fmt::format("the reply is larger than {} MiB", options.maxBytes >> 20));
    co_return;
  }
  if (ec) co_return fail("read");
  auto reply = parser.release();
  // A redirect status without a Location header falls through to the check below and fails as,
  // say, "the server answered 302".
  if (redirect(reply.result()) && reply.count(http::field::location) > 0) {
    result = Reply{"", std::string(reply[http::field::location])};
    co_return;
  }
  if (reply.result() != http::status::ok) {
    result = platform::Fail(fmt::format("the server answered {}", reply.result_int()));
    co_return;
  }
  // The empty location tells Get that this is the final reply.
  result = Reply{std::move(reply.body()), ""};
}

// Runs the exchange to its end or the deadline; at the deadline the
// connection is closed and the exchange let finish, so that nothing of it
// outlives this call.
template <class Stream>
Result<Reply> runExchange(asio::io_context& ioc, Stream& stream, const Url& url, const Options& options,
                          bool tls) {
  std::optional<Result<Reply>> result;
  // This only queues the coroutine; it runs on the calling thread inside run_for, which returns
  // early once no work is left.
  asio::co_spawn(ioc, exchange(stream, url, options, tls, result), asio::detached);
  ioc.run_for(options.timeout);
  if (result) return std::move(*result);
  error_code ignored;
  // Closing the socket makes its pending operation complete with an error, which leads the
  // coroutine to a co_return.
  beast::get_lowest_layer(stream).socket().close(ignored);
  ioc.restart();
  // The coroutine holds references to the stream, url, options and result, so it must end before
  // they go. Whatever it still writes into result is dropped in favour of the deadline text.
  ioc.run();
  return platform::Fail(fmt::format("no complete reply within {} s", options.timeout.count()));
}

}  // namespace

Result<Url> ParseUrl(std::string_view text) {
  Url url;
  std::string_view rest;
  if (text.starts_with("http://")) {
    rest = text.substr(7);
  } else if (text.starts_with("https://")) {
    url.tls = true;
    rest = text.substr(8);
  } else {
    return platform::Fail("the address must start with http:// or https://");
  }
  // A query may follow the host directly, so either character ends the authority. With neither,
  // npos makes the whole rest the authority.
  const size_t slash = rest.find_first_of("/?");
  std::string_view authority = rest.substr(0, slash);
  url.target = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
  if (url.target.front() == '?') url.target.insert(0, "/");
  // Only the authority is searched, so an @ in the path or query is accepted.
  if (authority.find('@') != std::string_view::npos) return platform::Fail("the address must not hold a user name");
  url.port = url.tls ? "443" : "80";
  // The colons of an IPv6 address must not be taken for the port separator: "[::1]:8080" gives
  // host "::1", without brackets, and port "8080".
  if (authority.starts_with('[')) {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos) return platform::Fail("the address has an unclosed [");
    url.host = std::string(authority.substr(1, close - 1));
    authority.remove_prefix(close + 1);
    if (!authority.empty()) {
      if (authority.front() != ':' || !digits(authority.substr(1))) return platform::Fail("the address has a bad port");
      url.port = std::string(authority.substr(1));
    }
  } else {
    const size_t colon = authority.rfind(':');
    url.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) {
      if (!digits(authority.substr(colon + 1))) return platform::Fail("the address has a bad port");
      url.port = std::string(authority.substr(colon + 1));
    }
  }
  if (url.host.empty()) return platform::Fail("the address has no host");
  return url;
}

namespace {

// One GET of `url`, redirects not followed.
Result<Reply> getOnce(const Url& url, const Options& options) {
  // Declared before the stream, so that it is destroyed after it.
  asio::io_context ioc;
  if (!url.tls) {
    beast::tcp_stream stream(ioc);
    return runExchange(ioc, stream, url, options, false);
  }
  ssl::context ctx(ssl::context::tls_client);
  error_code ec;
  ctx.set_default_verify_paths(ec);
  if (!options.caFile.empty()) {
    ctx.load_verify_file(options.caFile, ec);
    if (ec) return platform::Fail(fmt::format("cannot read the CA file {}: {}", options.caFile, ec.message()));
  }
  // Without this a client handshake would go through even with a certificate that does not verify.
  ctx.set_verify_mode(ssl::verify_peer);
  SSL_CTX_set_min_proto_version(ctx.native_handle(), TLS1_2_VERSION);
  beast::ssl_stream<beast::tcp_stream> stream(ioc, ctx);
  // The chain check alone would accept a valid certificate issued for another host; this ties it
  // to the name asked for.
  stream.set_verify_callback(ssl::host_name_verification(url.host));
  // The server's name for certificate selection (SNI).
  if (!SSL_set_tlsext_host_name(stream.native_handle(), url.host.c_str())) {
    return platform::Fail("TLS: cannot set the server name");
  }
  return runExchange(ioc, stream, url, options, true);
}

}  // namespace

Result<std::string> Get(std::string_view text, const Options& options) {
  auto url = ParseUrl(text);
  if (!url) return std::unexpected(std::move(url.error()));
  // The loop ends only by a return. With kMaxRedirects at 3, hops 0 to 2 may redirect and a
  // redirect at hop 3 fails, so at most four requests are sent.
  for (int hop = 0;; ++hop) {
    auto reply = getOnce(*url, options);
    if (!reply) return std::unexpected(std::move(reply.error()));
    if (reply->location.empty()) return std::move(reply->body);
    if (hop == kMaxRedirects) return platform::Fail(fmt::format("more than {} redirects", kMaxRedirects));
    // A path on the same server, or a whole address; never from https down to http.
    Url next = *url;
    // Only the target changes here; scheme, host and port stay those of the current hop.
    if (reply->location.starts_with('/')) {
      next.target = reply->location;
    } else if (auto parsed = ParseUrl(reply->location)) {
      next = *parsed;
    } else {
      return platform::Fail("redirected to an address that cannot be read: " + parsed.error().text);
    }
    // Compared with the current hop, not the first address, so once a chain has moved up to https
    // it cannot go back.
    if (url->tls && !next.tls) return platform::Fail("redirected from https to plain http");
    url = std::move(next);
  }
}

}  // namespace platform::fetch
