/*
 * Builds a Content-Security-Policy by scanning a page's markup once. The scan walks from one '<'
 * to the next, reads each start tag's attributes with their character references resolved, and
 * gathers script addresses, hashes of inline scripts and event handlers, and whether hx-on is
 * used. PageCSP then writes those into script-src and puts fixed text around it. The hashes have
 * to cover the very bytes the browser hashes, so handler text is decoded first while script text
 * is taken raw.
 */
#include "app/csp.h"

#include <openssl/evp.h>

#include <array>
#include <cstdlib>
#include <set>
#include <vector>

#include "platform/ascii.h"
#include "platform/base64.h"

namespace app {
namespace {

namespace ascii = platform::ascii;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Code points under 0x80 take one byte, larger ones two to four. U+00E9 takes two: 0xC0 | 3 gives
// 0xC3 and 0x80 | 0x29 gives 0xA9.
void appendUtf8(std::string& out, unsigned long cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Attribute text with the character references the markup uses resolved;
// an unknown reference stays as written.
std::string decodeEntities(std::string_view v) {
  static constexpr std::pair<std::string_view, std::string_view> named[] = {
      {"quot", "\""}, {"amp", "&"}, {"lt", "<"}, {"gt", ">"}, {"apos", "'"}, {"nbsp", "\xC2\xA0"}};
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] != '&') {
      out += v[i];
      continue;
    }
    const auto semi = v.find(';', i);
    // The longest valid reference without leading zeros, such as "&#x10FFFF;", has its semicolon 9
    // places on. The limit keeps a bare '&' from pairing with a semicolon far away.
    if (semi == std::string_view::npos || semi - i > 10) {
      out += v[i];
      continue;
    }
    const std::string_view ref = v.substr(i + 1, semi - i - 1);
    bool done = false;
    if (ref.size() > 1 && ref[0] == '#') {
      const bool hex = ref[1] == 'x' || ref[1] == 'X';
      const std::string digits(ref.substr(hex ? 2 : 1));
      if (!digits.empty()) {
        char* end = nullptr;
        const unsigned long cp = std::strtoul(digits.c_str(), &end, hex ? 16 : 10);
        // The whole text must be digits: "&#12x;" stops at 'x' and stays as written, as do zero
        // and values past the Unicode range.
        if (*end == '\0' && cp > 0 && cp <= 0x10FFFF) {
          appendUtf8(out, cp);
          done = true;
        }
      }
    } else {
      for (const auto& [name, text] : named) {
        if (ref == name) {
          out += text;
          done = true;
        }
      }
    }
    if (done) {
      // The loop's own step then moves past the semicolon.
      i = semi;
    } else {
      out += v[i];
    }
  }
  return out;
}

std::string sha256Source(std::string_view text) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int len = 0;
  EVP_Digest(text.data(), text.size(), digest.data(), &len, EVP_sha256(), nullptr);
  std::string bytes(reinterpret_cast<const char*>(digest.data()), len);
  // CSP hashes use the standard alphabet.
  std::string b64 = platform::Base64UrlEncode(bytes);
  for (char& ch : b64) {
    if (ch == '-') ch = '+';
    if (ch == '_') ch = '/';
  }
  return "'sha256-" + b64 + "'";
}

// An absolute address that can stand in a policy as it is: no blank,
// control byte, quote, comma or semicolon could end or split the source.
bool usableSource(std::string_view src) {
  if (!src.starts_with("https://") && !src.starts_with("http://")) return false;
  for (unsigned char ch : src) {
    if (ch <= 0x20 || ch >= 0x7F || ch == ';' || ch == ',' || ch == '\'' || ch == '"') return false;
  }
  return true;
}

struct attribute {
  std::string name;   // lower case
  std::string value;  // references resolved
};

// What the scan gathers. The sets drop duplicates and sort, so a handler used on many buttons adds
// one hash; addresses keep page order.
struct collected {
  std::vector<std::string> scriptAddresses;
  std::set<std::string> scriptHashes;
  std::set<std::string> handlerHashes;
  bool hxOn = false;
};

// Handlers written as markup inside an attribute value ("... onclick=\"f()\" ...").
void collectEmbeddedHandlers(std::string_view text, collected& c) {
  for (size_t i = 0; (i = text.find("on", i)) != std::string_view::npos; ++i) {
    // Skips "on" inside a word such as "button"; a handler name starts the text or follows a
    // blank.
    if (i > 0 && !isSpace(text[i - 1])) continue;
    size_t j = i + 2;
    while (j < text.size() && text[j] >= 'a' && text[j] <= 'z') ++j;
    if (j == i + 2 || j + 1 >= text.size() || text[j] != '=') continue;
    const char quote = text[j + 1];
    if (quote != '"' && quote != '\'') continue;
    const auto end = text.find(quote, j + 2);
    if (end == std::string_view::npos) continue;
    // The value was decoded once as an attribute; the markup inside it is parsed again when
    // inserted, so its references are decoded a second time.
    c.handlerHashes.insert(sha256Source(decodeEntities(text.substr(j + 2, end - j - 2))));
  }
}

// Reads the attributes of a start tag from just after its name up to '>'.
// Returns the position after the tag.
size_t readAttributes(std::string_view html, size_t i, std::vector<attribute>& out) {
  while (i < html.size()) {
    while (i < html.size() && (isSpace(html[i]) || html[i] == '/')) ++i;
    if (i >= html.size()) break;
    if (html[i] == '>') return i + 1;
    const size_t nameStart = i;
    while (i < html.size() && !isSpace(html[i]) && html[i] != '=' && html[i] != '>' && html[i] != '/') ++i;
    // A stray '=' gives an empty name here but is consumed below, so each round moves forward.
    attribute a{ascii::ToLower(html.substr(nameStart, i - nameStart)), {}};
    while (i < html.size() && isSpace(html[i])) ++i;
    if (i < html.size() && html[i] == '=') {
      ++i;
      while (i < html.size() && isSpace(html[i])) ++i;
      if (i < html.size() && (html[i] == '"' || html[i] == '\'')) {
        const char quote = html[i];
        const auto end = html.find(quote, i + 1);
        // An unclosed quote takes the rest of the document.
        const size_t stop = end == std::string_view::npos ? html.size() : end;
        a.value = decodeEntities(html.substr(i + 1, stop - i - 1));
        i = stop + 1;
      } else {
        const size_t start = i;
        while (i < html.size() && !isSpace(html[i]) && html[i] != '>') ++i;
        a.value = decodeEntities(html.substr(start, i - start));
      }
    }
    out.push_back(std::move(a));
  }
  // Not i, which an unclosed quote leaves one past the end, where the caller's substr would throw.
  return html.size();
}

collected scan(std::string_view html) {
  collected c;
  size_t i = 0;
  while ((i = html.find('<', i)) != std::string_view::npos) {
    if (html.substr(i, 4) == "<!--") {
      const auto end = html.find("-->", i + 4);
      if (end == std::string_view::npos) break;
      i = end + 3;
      continue;
    }
    size_t j = i + 1;
    while (j < html.size() && ((html[j] >= 'a' && html[j] <= 'z') || (html[j] >= 'A' && html[j] <= 'Z') ||
                               (html[j] >= '0' && html[j] <= '9'))) {
      ++j;
    }
    // No name follows, as in "</p>" or "<!doctype>": not a start tag, so only the '<' is passed.
    if (j == i + 1) {
      ++i;
      continue;
    }
    const std::string tag = ascii::ToLower(html.substr(i + 1, j - i - 1));
    std::vector<attribute> attrs;
    i = readAttributes(html, j, attrs);
    std::string src;
    for (const auto& a : attrs) {
      if (a.name.starts_with("hx-on")) c.hxOn = true;
      if (a.name.starts_with("on")) c.handlerHashes.insert(sha256Source(a.value));
      if (a.name == "src") src = a.value;
      collectEmbeddedHandlers(a.value, c);
    }
    if (tag == "script") {
      // Script text runs to its end tag in any letter case, and a '<' within it opens no tag. The
      // search is on a lower-case copy, the hash on the original.
      auto end = ascii::ToLower(html.substr(i)).find("</script");
      const size_t stop = end == std::string::npos ? html.size() : i + end;
      if (!src.empty()) {
        // With src set, browsers ignore the text between the tags, so it gets no hash.
        if (usableSource(src)) c.scriptAddresses.push_back(src);
      } else {
        c.scriptHashes.insert(sha256Source(html.substr(i, stop - i)));
      }
      i = stop;
    }
  }
  return c;
}

}  // namespace

std::string PageCSP(std::string_view html) {
  const collected c = scan(html);
  std::string script = "script-src 'self'";
  for (const auto& a : c.scriptAddresses) script += " " + a;
  for (const auto& h : c.scriptHashes) script += " " + h;
  if (!c.handlerHashes.empty()) {
    // Browsers match hashes against event handlers only when this keyword is present.
    script += " 'unsafe-hashes'";
    for (const auto& h : c.handlerHashes) script += " " + h;
  }
  if (c.hxOn) script += " 'unsafe-eval'";
  return "default-src 'none'; " + script +
         "; style-src 'self' https://fonts.googleapis.com 'unsafe-inline'"
         "; font-src 'self' https://fonts.gstatic.com; img-src 'self' data:; connect-src 'self'"
         "; form-action 'self'; base-uri 'none'; object-src 'none'; frame-ancestors 'none'";
}

}  // namespace app
