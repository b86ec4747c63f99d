#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/http/request_reader.h"

namespace {

// Which raw requests the server takes, and the body it then hands on. A
// request whose body end cannot be found must be refused: else its body is
// read as the next request on the connection.
TEST(RequestFramingTest, TakesOnlyRequestsWhoseBodyEndIsKnown) {
  struct Case {
    const char* name;
    std::string raw;
    std::optional<std::string> body;  // nullopt: refused
  };
  const std::string post = "POST /currency/add HTTP/1.1\r\nHost: x\r\n";
  const std::string chunks = "2\r\n{}\r\n0\r\n\r\n";
  const std::vector<Case> cases = {
      {"length", post + "Content-Length: 2\r\n\r\n{}", "{}"},
      {"bytes after the length stay unread", post + "Content-Length: 2\r\n\r\n{}GET / HTTP/1.1\r\n\r\n", "{}"},
      {"chunked", post + "Transfer-Encoding: chunked\r\n\r\n" + chunks, "{}"},
      {"chunked last, any case", post + "Transfer-Encoding: gzip, Chunked \r\n\r\n" + chunks, "{}"},
      {"unknown coding", post + "Transfer-Encoding: gzip\r\n\r\n{}", std::nullopt},
      {"chunked not last", post + "Transfer-Encoding: chunked, gzip\r\n\r\n" + chunks, std::nullopt},
      {"chunked then another field", post + "Transfer-Encoding: chunked\r\nTransfer-Encoding: gzip\r\n\r\n" + chunks,
       std::nullopt},
      {"no Host in HTTP/1.1", "GET / HTTP/1.1\r\n\r\n", std::nullopt},
      {"no Host in HTTP/1.0", "GET / HTTP/1.0\r\n\r\n", ""},
      {"body cut short", post + "Content-Length: 5\r\n\r\n{}", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto req = platform::http::ParseRequest(c.raw);
    EXPECT_EQ(req.has_value(), c.body.has_value()) << (req ? req->body : req.error().text);
    if (req && c.body) {
      EXPECT_EQ(req->body, *c.body);
    }
  }
}

}  // namespace
