/*
 * Checks the exact head and body a reply is framed into. A response built by reply() goes through
 * frame(), which calls http::FrameReply and replaces the clock-dependent Date value with "D", so
 * that the tests can compare whole heads as literal text. Field order, line ends and the closing
 * blank line are therefore all pinned, not just the presence of fields.
 */
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/http/reply_head.h"

namespace {

namespace http = platform::http;

// The head a reply goes out with, the Date field's value replaced by "D".
struct Framed {
  // What FrameReply returned; for a refused status the tests expect it false and both strings
  // empty.
  bool ok;
  std::string head;
  std::string body;
};

Framed frame(http::Response out, bool isHead, unsigned version, bool keepAlive) {
  Framed f;
  f.ok = http::FrameReply(out, isHead, version, keepAlive, f.head, f.body);
  // The server's own Date field; a handler's is spelled "date" below.
  if (const auto at = f.head.find("\r\nDate: "); at != std::string::npos) {
    // The match starts at the line break, and "\r\nDate: " is 8 characters long, so the value
    // begins 8 past it.
    const auto value = at + 8;
    const auto end = f.head.find("\r\n", value);
    EXPECT_EQ(end - value, 29u) << f.head;  // "Sun, 20 Dec 2026 03:04:05 GMT"
    EXPECT_EQ(f.head.substr(end - 4, 4), " GMT");
    // Comes after the length and suffix checks because those need the real value.
    f.head.replace(value, end - value, "D");
  }
  return f;
}

http::Response reply(int status, std::vector<std::pair<std::string, std::string>> fields, std::string body) {
  http::Response r;
  r.status = status;
  for (const auto& [name, value] : fields) r.headers.Add(name, value);
  r.body = std::move(body);
  return r;
}

TEST(ReplyHeadTest, FramesLikeTheWire) {
  struct Case {
    const char* name;
    http::Response out;
    bool isHead;
    // 11 for HTTP/1.1 and 10 for HTTP/1.0, as the expected status lines show.
    unsigned version;
    // A Connection field is expected only where the choice differs from the version's default:
    // "close" for 1.1 and "keep-alive" for 1.0.
    bool keepAlive;
    std::string head;
    std::string body;
  };
  // Content-Length comes from the body, so a handler's "99" gives way to 2 for "{}". A type is
  // sniffed when a non-empty body has none; the empty bodies here get no Content-Type.
  const std::vector<Case> cases = {
      {"no status is 200, type sniffed", reply(0, {}, "hi"), false, 11, true,
       "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\nDate: D\r\nContent-Length: 2\r\n\r\n", "hi"},
      {"binary sniffed", reply(200, {}, std::string("\x00\x01", 2)), false, 11, true,
       "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nDate: D\r\nContent-Length: 2\r\n\r\n",
       std::string("\x00\x01", 2)},
      {"fields in order, blanks trimmed, framing fields dropped",
       reply(201, {{"X-A", " 1\t"}, {"Content-Type", "application/json"}, {"Content-Length", "99"},
                   {"Connection", "upgrade"}, {"Transfer-Encoding", "chunked"}},
             "{}"),
       false, 11, true,
       "HTTP/1.1 201 Created\r\nX-A: 1\r\nContent-Type: application/json\r\nDate: D\r\nContent-Length: 2\r\n\r\n",
       "{}"},
      {"own Date kept", reply(200, {{"date", "yesterday"}}, ""), false, 11, true,
       "HTTP/1.1 200 OK\r\ndate: yesterday\r\nContent-Length: 0\r\n\r\n", ""},
      {"HEAD keeps the length, not the body", reply(200, {{"Content-Type", "text/html"}}, "abc"), true, 11, true,
       "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nDate: D\r\nContent-Length: 3\r\n\r\n", ""},
      {"204 has no length", reply(204, {}, ""), false, 11, true, "HTTP/1.1 204 No Content\r\nDate: D\r\n\r\n", ""},
      {"304 has no length", reply(304, {}, ""), false, 11, true, "HTTP/1.1 304 Not Modified\r\nDate: D\r\n\r\n", ""},
      {"HTTP/1.1 closing", reply(404, {}, ""), false, 11, false,
       "HTTP/1.1 404 Not Found\r\nDate: D\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", ""},
      {"HTTP/1.0 kept alive", reply(200, {}, ""), false, 10, true,
       "HTTP/1.0 200 OK\r\nDate: D\r\nContent-Length: 0\r\nConnection: keep-alive\r\n\r\n", ""},
      {"HTTP/1.0 closing", reply(200, {}, ""), false, 10, false,
       "HTTP/1.0 200 OK\r\nDate: D\r\nContent-Length: 0\r\n\r\n", ""},
      {"413 has the status line's phrase", reply(413, {}, ""), false, 11, true,
       "HTTP/1.1 413 Payload Too Large\r\nDate: D\r\nContent-Length: 0\r\n\r\n", ""},
      {"status without a phrase", reply(299, {}, ""), false, 11, true,
       "HTTP/1.1 299 <unknown-status>\r\nDate: D\r\nContent-Length: 0\r\n\r\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Framed f = frame(c.out, c.isHead, c.version, c.keepAlive);
    EXPECT_TRUE(f.ok);
    EXPECT_EQ(f.head, c.head);
    EXPECT_EQ(f.body, c.body);
  }
}

TEST(ReplyHeadTest, RefusesStatusesOutOfRange) {
  for (const int status : {-1, 1000}) {
    // The body is not empty, so an empty f.body shows that a refused reply hands nothing on.
    const Framed f = frame(reply(status, {}, "x"), false, 11, true);
    EXPECT_FALSE(f.ok) << status;
    EXPECT_EQ(f.head, "") << status;
    EXPECT_EQ(f.body, "") << status;
  }
}

TEST(ReplyHeadTest, ReasonPhrasesOfRedirectsAndErrors) {
  struct Case {
    int status;
    const char* phrase;
  };
  // 299 has no phrase, so the lookup gives an empty string; the "<unknown-status>" seen in a
  // framed status line is put there by the framing, not by ReasonPhrase.
  const std::vector<Case> cases = {
      {301, "Moved Permanently"}, {303, "See Other"}, {400, "Bad Request"},
      {431, "Request Header Fields Too Large"}, {500, "Internal Server Error"}, {299, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(http::ReasonPhrase(c.status), c.phrase) << c.status;
}

}  // namespace
