#include "platform/http/reply.h"

#include <string>

namespace platform::http {

void Error(Response& w, std::string_view message, int status) {
  w.headers.Erase("Content-Length");
  w.headers.Set("Content-Type", "text/plain; charset=utf-8");
  w.headers.Set("X-Content-Type-Options", "nosniff");
  w.WriteHeader(status);
  w.Write(message);
  w.Write("\n");
}

void Redirect(const Request& r, Response& w, std::string_view target, int status) {
  w.headers.Set("Location", target);
  if ((r.method == "GET" || r.method == "HEAD") && !w.headers.Has("Content-Type")) {
    w.headers.Set("Content-Type", "text/html; charset=utf-8");
  }
  w.WriteHeader(status);
  if (r.method == "GET") {
    std::string body = "<a href=\"";
    body += HtmlEscape(target);
    body += "\">";
    body += ReasonPhrase(status);
    body += "</a>.\n\n";
    w.Write(body);
  }
}

std::string HtmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&#34;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace platform::http
