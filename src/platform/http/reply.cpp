/*
 * Fills a Response with a plain-text error or a redirect, and escapes text for HTML, which
 * Redirect needs for the link in its body.
 */
#include "platform/http/reply.h"

#include <string>

namespace platform::http {

void Error(Response& w, std::string_view message, int status) {
  w.headers.Erase("Content-Length");
  w.headers.Set("Content-Type", "text/plain; charset=utf-8");
  w.headers.Set("X-Content-Type-Options", "nosniff");
  // Has no effect if a status was chosen before; the message then goes out under that one.
  w.WriteHeader(status);
  w.Write(message);
  w.Write("\n");
}

void Redirect(const Request& r, Response& w, std::string_view target, int status) {
  // Browsers read a backslash as "/": "/\evil.example" would lead to another site.
  std::string location;
  for (char c : target) {
    if (c == '\\') {
      location += "%5C";
    } else {
      location += c;
    }
  }
  target = location;
  w.headers.Set("Location", target);
  if ((r.method == "GET" || r.method == "HEAD") && !w.headers.Has("Content-Type")) {
    w.headers.Set("Content-Type", "text/html; charset=utf-8");
  }
  w.WriteHeader(status);
  if (r.method == "GET") {
    std::string body = "<a href=\"";
    // Escaped so that a quote in the target cannot end the href attribute.
    body += HtmlEscape(target);
    body += "\">";
    body += ReasonPhrase(status);
    body += "</a>.\n\n";
    w.Write(body);
  }
}

void AppendHtmlEscaped(std::string& out, std::string_view text) {
  // Runs of ordinary bytes are copied whole.
  size_t from = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    std::string_view ref;
    switch (text[i]) {
      case '&': ref = "&amp;"; break;
      case '<': ref = "&lt;"; break;
      case '>': ref = "&gt;"; break;
      case '"': ref = "&#34;"; break;
      case '\'': ref = "&#39;"; break;
      // This continues the for loop, so from stays at the start of the run. For a<b, the run a is
      // copied at i = 1, from becomes 2, and b is copied after the loop.
      default: continue;
    }
    out.append(text, from, i - from);
    out += ref;
    from = i + 1;
  }
  out.append(text, from, std::string_view::npos);
}

std::string HtmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendHtmlEscaped(out, text);
  return out;
}

}  // namespace platform::http
