#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "platform/http/beast_request.h"
#include "platform/http/target.h"

namespace platform::http {

Result<Request> ParseRequest(std::string_view bytes, size_t headerLimit, size_t bodyLimit) {
  namespace bhttp = boost::beast::http;
  bhttp::request_parser<bhttp::string_body> parser;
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
