/*
 * Turns a finished Response into the bytes of a reply head and hands over its body. FrameReply
 * settles the status and content type, drops the framing fields a handler set, then writes the
 * status line, the remaining fields and the server's own, in that order. It changes the Response
 * it is given: headers are edited and the body may be moved out.
 */
#include "platform/http/reply_head.h"

#include <charconv>
#include <algorithm>
#include <ctime>

#include "platform/ascii.h"

namespace platform::http {
namespace {

void appendStatusLine(std::string& head, unsigned version, int status) {
  // Version 11 gives 1.1, and status 404 gives the digits 4, 0 and 4. Only 0 to 999 fits three
  // digits, which FrameReply checks first.
  const char line[] = {'H', 'T', 'T', 'P', '/', static_cast<char>('0' + version / 10), '.',
                       static_cast<char>('0' + version % 10), ' ',
                       static_cast<char>('0' + status / 100),
                       static_cast<char>('0' + (status / 10) % 10),
                       static_cast<char>('0' + status % 10), ' '};
  head.append(line, sizeof line);
  const std::string_view reason = ReasonPhrase(status);
  head += reason.empty() ? std::string_view("<unknown-status>") : reason;
  head += "\r\n";
}

void appendField(std::string& head, std::string_view name, std::string_view value) {
  head += name;
  head += ": ";
  head += value;
  head += "\r\n";
}

}  // namespace

const std::string& HttpDate() {
  thread_local std::time_t cachedSecond = 0;
  thread_local std::string cached;
  const std::time_t now = std::time(nullptr);
  // Tested for inequality, so a clock set back also renews the text.
  if (now != cachedSecond) {
    std::tm tm{};
    gmtime_r(&now, &tm);
    char buf[40];
    std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    cached = buf;
    cachedSecond = now;
  }
  return cached;
}

std::string_view DetectContentType(std::string_view body) {
  const size_t n = std::min<size_t>(body.size(), 512);
  for (size_t i = 0; i < n; ++i) {
    // As a signed char, bytes from 0x80 up would be negative and count as control characters,
    // making UTF-8 text binary.
    const unsigned char c = body[i];
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != 0x1b) {
      return "application/octet-stream";
    }
  }
  return "text/plain; charset=utf-8";
}

bool FrameReply(Response& out, bool isHead, unsigned version, bool keepAlive, std::string& head,
                std::string& body) {
  const int status = out.status == 0 ? 200 : out.status;
  if (status < 0 || status > 999) return false;
  const bool bodyless = status == 204 || status == 304 || (status >= 100 && status < 200);
  if (!bodyless && !out.body.empty() && !out.headers.Has("Content-Type")) {
    out.headers.Set("Content-Type", DetectContentType(out.body));
  }
  out.headers.Erase("Content-Length");
  out.headers.Erase("Transfer-Encoding");
  out.headers.Erase("Connection");
  head.clear();
  appendStatusLine(head, version, status);
  bool hasDate = false;
  for (const auto& [name, value] : out.headers.All()) {
    appendField(head, name, ascii::TrimBlanks(value));
    hasDate = hasDate || ascii::EqualsIgnoreCase(name, "Date");
  }
  if (!hasDate) appendField(head, "Date", HttpDate());
  if (!bodyless) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, out.body.size()).ptr;
    appendField(head, "Content-Length", std::string_view(digits, static_cast<size_t>(end - digits)));
    // A HEAD reply still states the length of the body it leaves out. That size must be read
    // before this move.
    if (!isHead) body = std::move(out.body);
  }
  // HTTP/1.1 keeps a connection open by default and 1.0 closes it, so the field is written only
  // when the choice differs.
  if (version >= 11 && !keepAlive) appendField(head, "Connection", "close");
  if (version < 11 && keepAlive) appendField(head, "Connection", "keep-alive");
  head += "\r\n";
  return true;
}

}  // namespace platform::http
