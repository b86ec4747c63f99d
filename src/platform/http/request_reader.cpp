#include "platform/http/request_reader.h"

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "platform/ascii.h"
#include "platform/http/growing_body.h"
#include "platform/http/target.h"

namespace platform::http {
namespace {

// Whether the last transfer coding named by the "Transfer-Encoding" fields
// is chunked: only then can the end of a request body be found.
bool chunkedLast(const Headers& headers) {
  const auto values = headers.Values("Transfer-Encoding");
  std::string_view last = values.back();
  if (const auto comma = last.rfind(','); comma != std::string_view::npos) last.remove_prefix(comma + 1);
  return ascii::EqualsIgnoreCase(ascii::TrimBlanks(last), "chunked");
}

}  // namespace

Result<Request> BuildRequest(RawRequest raw, std::string remoteAddr) {
  if (raw.version >= 11 && !raw.headers.Has("Host")) return Fail("missing required Host header");
  // Otherwise the parser takes the request as bodiless and its body would
  // be read as the next request on the connection.
  if (raw.headers.Has("Transfer-Encoding") && !chunkedLast(raw.headers)) {
    return Fail("unsupported transfer encoding");
  }
  auto parsed = ParseTarget(raw.target);
  if (!parsed) return std::unexpected(parsed.error());
  Request req;
  req.method = std::move(raw.method);
  req.target = std::move(raw.target);
  req.rawPath = std::move(parsed->rawPath);
  req.path = std::move(parsed->path);
  req.rawQuery = std::move(parsed->rawQuery);
  req.hasQuery = parsed->hasQuery;
  req.headers = std::move(raw.headers);
  req.body = std::move(raw.body);
  req.remoteAddr = std::move(remoteAddr);
  return req;
}

Result<Request> ParseRequest(std::string_view bytes, size_t headerLimit, size_t bodyLimit) {
  namespace bhttp = boost::beast::http;
  bhttp::request_parser<GrowingBody> parser;
  parser.header_limit(static_cast<uint32_t>(headerLimit));
  parser.body_limit(bodyLimit);
  boost::beast::error_code ec;
  // Every call is given all the bytes left, so "need more" means the input
  // ended: tell the parser, which then decides whether the message is whole.
  size_t used = 0;
  while (!parser.is_done()) {
    used += parser.put(boost::asio::buffer(bytes.data() + used, bytes.size() - used), ec);
    if (ec == bhttp::error::need_more || (!ec && used == bytes.size() && !parser.is_done())) {
      ec = {};
      parser.put_eof(ec);
      if (ec) return Fail(ec.message());
      break;
    }
    if (ec) return Fail(ec.message());
  }
  if (!parser.is_done()) return Fail("incomplete request");
  return BuildRequest(ToRawRequest(parser.release()), "");
}

}  // namespace platform::http
