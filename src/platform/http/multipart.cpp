/*
 * Finds one named part in a multipart/form-data body and returns a copy of its content.
 * MultipartField takes the boundary from the Content-Type, then walks the body from delimiter to
 * delimiter, reading each part's name from its Content-Disposition line through parameter. The
 * first part whose name matches ends the walk.
 */
#include "platform/http/multipart.h"

#include "platform/ascii.h"

namespace platform::http {
namespace {

using ascii::EqualsIgnoreCase;
using ascii::TrimBlanks;

// The value of parameter `name` in a header value such as
// `form-data; name="file"; filename="a.csv"`, unquoted.
std::string parameter(std::string_view value, std::string_view name) {
  // The text before the first semicolon is the main value and is skipped. In form-data;
  // name="file" pos is 9, the part is name="file" and its quotes are cut off. An absent parameter
  // gives an empty string, as an empty one does.
  size_t pos = value.find(';');
  while (pos != std::string_view::npos) {
    std::string_view rest = value.substr(pos + 1);
    const size_t next = rest.find(';');
    std::string_view part = TrimBlanks(rest.substr(0, next));
    const size_t eq = part.find('=');
    if (eq != std::string_view::npos && EqualsIgnoreCase(TrimBlanks(part.substr(0, eq)), name)) {
      std::string_view v = TrimBlanks(part.substr(eq + 1));
      if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
      return std::string(v);
    }
    // next counts from pos + 1, where rest begins.
    pos = next == std::string_view::npos ? next : pos + 1 + next;
  }
  return {};
}

}  // namespace

bool IsMultipartForm(const Request& r) {
  const std::string_view type = r.headers.Get("Content-Type").value_or("");
  // Without a semicolon find gives npos, and substr keeps the whole value.
  return EqualsIgnoreCase(TrimBlanks(type.substr(0, type.find(';'))), "multipart/form-data");
}

Result<std::string> MultipartField(const Request& r, std::string_view field) {
  const std::string boundary = parameter(r.headers.Get("Content-Type").value_or(""), "boundary");
  if (boundary.empty()) return Fail("multipart body without a boundary");
  const std::string delimiter = "--" + boundary;
  std::string_view body = r.body;
  size_t at = body.find(delimiter);
  while (at != std::string_view::npos) {
    size_t start = at + delimiter.size();
    if (body.substr(start, 2) == "--") break;  // the closing delimiter
    if (body.substr(start, 2) == "\r\n") start += 2;
    const size_t headersEnd = body.find("\r\n\r\n", start);
    if (headersEnd == std::string_view::npos) return Fail("malformed multipart body");
    const std::string_view headers = body.substr(start, headersEnd - start);
    const size_t contentStart = headersEnd + 4;
    // The line break before a delimiter belongs to the delimiter, not to the content: for content
    // abc starting at 100, next is 103 and at becomes 105, the first dash.
    const size_t next = body.find("\r\n" + delimiter, contentStart);
    if (next == std::string_view::npos) return Fail("malformed multipart body");
    std::string name;
    size_t line = 0;
    while (line < headers.size()) {
      size_t end = headers.find("\r\n", line);
      if (end == std::string_view::npos) end = headers.size();
      const std::string_view h = headers.substr(line, end - line);
      const size_t colon = h.find(':');
      if (colon != std::string_view::npos && EqualsIgnoreCase(TrimBlanks(h.substr(0, colon)), "content-disposition")) {
        name = parameter(h.substr(colon + 1), "name");
      }
      // After the last line this lies past the end of headers, which ends the loop.
      line = end + 2;
    }
    if (name == field) return std::string(body.substr(contentStart, next - contentStart));
    at = next + 2;
  }
  return Fail("the upload has no part named \"" + std::string(field) + "\"");
}

}  // namespace platform::http
