/*
 * Picks one named cookie out of a request's headers and builds the text of a "Set-Cookie" value.
 * Reading works on views into the header lines and copies only the value it returns. Writing joins
 * the fields as they are given and checks none of them.
 */
#include "platform/http/cookie.h"

#include <fmt/format.h>

#include "platform/ascii.h"

namespace platform::http {
namespace {

// cookie-octet: visible ASCII except '"', ',', ';' and '\'.
bool isCookieOctet(char c) {
  auto u = static_cast<unsigned char>(c);
  return u >= 0x21 && u <= 0x7e && c != '"' && c != ',' && c != ';' && c != '\\';
}

bool validName(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    if (!ascii::IsTokenChar(c)) return false;
  }
  return true;
}

std::optional<std::string_view> cookieValue(std::string_view raw) {
  // A lone '"' is both front and back, so the size test keeps it from being stripped; the loop
  // below then refuses it.
  if (raw.size() >= 2 && raw.front() == '"' && raw.back() == '"') {
    raw = raw.substr(1, raw.size() - 2);
  }
  for (char c : raw) {
    if (!isCookieOctet(c)) return std::nullopt;
  }
  return raw;
}

}  // namespace

std::optional<std::string> ReadCookie(const Request& r, std::string_view name) {
  for (std::string_view line : r.headers.Values("Cookie")) {
    while (!line.empty()) {
      size_t semi = line.find(';');
      std::string_view part = ascii::TrimBlanks(line.substr(0, semi));
      // Moves on before any `continue`, or a skipped pair would be read forever.
      line = semi == std::string_view::npos ? std::string_view() : line.substr(semi + 1);
      // Splits at the first '=', so "a=b=c" has the value "b=c".
      size_t eq = part.find('=');
      if (eq == std::string_view::npos) continue;
      std::string_view key = ascii::TrimBlanks(part.substr(0, eq));
      if (!validName(key) || key != name) continue;
      // A refused value falls through to the next pair: `a="x y"; a=1` yields "1".
      if (auto value = cookieValue(part.substr(eq + 1))) return std::string(*value);
    }
  }
  return std::nullopt;
}

std::string SetCookieValue(const Cookie& c) {
  std::string out = c.name + "=" + c.value;
  if (!c.path.empty()) out += "; Path=" + c.path;
  if (c.maxAge) out += *c.maxAge > 0 ? fmt::format("; Max-Age={}", *c.maxAge) : "; Max-Age=0";
  if (c.httpOnly) out += "; HttpOnly";
  if (c.secure) out += "; Secure";
  if (c.sameSiteLax) out += "; SameSite=Lax";
  if (c.sameSiteStrict) out += "; SameSite=Strict";
  return out;
}

}  // namespace platform::http
