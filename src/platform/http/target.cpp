/*
 * A request target is reduced to a path and a query: scheme and authority are dropped, control
 * characters and spaces refused, the rest split at "?" and fragments cut. Only the path is
 * decoded; the query stays escaped, since decoding it whole would turn an escaped "&" into a
 * separator. Both public decoders share unescape and differ just in how they take "+".
 */
#include "platform/http/target.h"

#include "platform/ascii.h"

namespace platform::http {
namespace {

bool startsWithScheme(std::string_view t) {
  auto pos = t.find("://");
  if (pos == std::string_view::npos || pos == 0) return false;
  for (size_t i = 0; i < pos; ++i) {
    const char c = t[i];
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                    (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
    if (!ok) return false;
  }
  return true;
}

Result<std::string> unescape(std::string_view text, bool plusIsSpace) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += plusIsSpace && text[i] == '+' ? ' ' : text[i];
      continue;
    }
    if (i + 2 >= text.size()) return Fail("invalid URL escape");
    const int hi = ascii::HexValue(text[i + 1]);
    const int lo = ascii::HexValue(text[i + 2]);
    if (hi < 0 || lo < 0) return Fail("invalid URL escape");
    // "%41" gives 4 * 16 + 1 = 65, 'A'. The output is not scanned again, so "%2541" gives "%41".
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

}  // namespace

Result<std::string> PathUnescape(std::string_view text) { return unescape(text, false); }
Result<std::string> QueryUnescape(std::string_view text) { return unescape(text, true); }

// The view returned points into the text behind `target`, which must outlive it.
std::optional<std::string_view> TargetAuthority(std::string_view target) {
  if (!startsWithScheme(target)) return std::nullopt;
  std::string_view rest = target.substr(target.find("://") + 3);
  return rest.substr(0, rest.find_first_of("/?#"));
}

Result<Target> ParseTarget(std::string_view target) {
  std::string_view rest = target;
  if (startsWithScheme(rest)) {
    rest.remove_prefix(rest.find("://") + 3);
    const auto slash = rest.find_first_of("/?");
    rest = slash == std::string_view::npos ? std::string_view("/") : rest.substr(slash);
  } else if (rest.empty() || rest.front() != '/') {
    return Fail("invalid request target");
  }
  for (unsigned char c : rest) {
    // c is unsigned so that bytes from 0x80 on pass; as signed values they would fall below 0x21.
    if (c < 0x21 || c == 0x7f) return Fail("invalid character in request target");
  }
  Target t;
  const auto q = rest.find('?');
  std::string_view rawPath = q == std::string_view::npos ? rest : rest.substr(0, q);
  if (q != std::string_view::npos) {
    // Tells "/a?" from "/a", as rawQuery is empty for both.
    t.hasQuery = true;
    t.rawQuery = std::string(rest.substr(q + 1));
  }
  if (auto hash = t.rawQuery.find('#'); hash != std::string::npos) t.rawQuery.resize(hash);
  if (auto hash = rawPath.find('#'); hash != std::string_view::npos) rawPath = rawPath.substr(0, hash);
  t.rawPath = std::string(rawPath);
  auto decoded = PathUnescape(rawPath);
  if (!decoded) return std::unexpected(decoded.error());
  t.path = std::move(*decoded);
  return t;
}

}  // namespace platform::http
