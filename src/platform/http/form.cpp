#include "platform/http/form.h"

#include <algorithm>
#include <set>

#include "platform/ascii.h"
#include "platform/http/target.h"

namespace platform::http {
namespace {

Result<std::string> unescapeComponent(std::string_view s) {
  auto out = QueryUnescape(s);
  if (!out) return Fail("form: invalid percent escape");
  return out;
}

// Whether every '%' of `s` begins a valid escape, as unescapeComponent
// would find, without building the text.
bool validEscapes(std::string_view s) {
  for (size_t i = s.find('%'); i != std::string_view::npos; i = s.find('%', i + 3)) {
    if (i + 2 >= s.size() || ascii::HexValue(s[i + 1]) < 0 || ascii::HexValue(s[i + 2]) < 0) return false;
  }
  return true;
}

// Adds the fields of `text` to `form`; with `wanted`, only a field whose
// decoded key it names and that `form` does not hold yet, so that a body of
// a million pairs costs no memory of its own. Every pair is checked either way.
Status appendUrlEncoded(std::string_view text, Form& form, std::span<const std::string_view> wanted = {}) {
  size_t longestKey = 0;
  for (std::string_view k : wanted) longestKey = std::max(longestKey, k.size());
  while (!text.empty()) {
    size_t amp = text.find('&');
    std::string_view pair = text.substr(0, amp);
    text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
    if (pair.find(';') != std::string_view::npos) return Fail("form: invalid semicolon separator");
    if (pair.empty()) continue;
    size_t eq = pair.find('=');
    std::string_view rawKey = pair.substr(0, eq);
    std::string_view rawValue = eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1);
    if (!wanted.empty()) {
      if (!validEscapes(rawKey) || !validEscapes(rawValue)) return Fail("form: invalid percent escape");
      // An escape spells a byte in three characters: a longer key matches nothing.
      if (rawKey.size() > 3 * longestKey) continue;
      auto key = unescapeComponent(rawKey);
      if (!key || std::find(wanted.begin(), wanted.end(), *key) == wanted.end() ||
          !form.Values(*key).empty()) {
        continue;
      }
      auto value = unescapeComponent(rawValue);
      if (!value) return std::unexpected(value.error());
      form.Add(std::move(*key), std::move(*value));
      continue;
    }
    auto key = unescapeComponent(rawKey);
    if (!key) return std::unexpected(key.error());
    auto value = unescapeComponent(rawValue);
    if (!value) return std::unexpected(value.error());
    form.Add(std::move(*key), std::move(*value));
  }
  return {};
}

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string_view trimLeft(std::string_view s) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  return s;
}

std::string_view trim(std::string_view s) {
  s = trimLeft(s);
  while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
  return s;
}

// The longest token at the start of `s`; `s` keeps the rest.
std::string_view takeToken(std::string_view& s) {
  size_t n = 0;
  while (n < s.size() && ascii::IsMimeTokenChar(s[n])) ++n;
  std::string_view token = s.substr(0, n);
  s.remove_prefix(n);
  return token;
}

// A quoted-string at the start of `s` (which begins with '"'); false when it
// is not closed on the same line.
bool takeQuoted(std::string_view& s) {
  for (size_t i = 1; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"') {
      s.remove_prefix(i + 1);
      return true;
    }
    if (c == '\r' || c == '\n') return false;
    if (c == '\\' && i + 1 < s.size()) ++i;
  }
  return false;
}

// The lower-cased media type of a Content-Type value, after checking the
// whole value: type["/"subtype] then `; name=value` parameters, each value a
// token or a quoted string, no name twice; a trailing ';' is tolerated.
Result<std::string> mediaType(std::string_view value) {
  size_t semi = value.find(';');
  std::string_view base = trim(value.substr(0, semi));
  std::string_view rest = base;
  if (takeToken(rest).empty()) return Fail("form: no media type");
  if (!rest.empty()) {
    if (rest.front() != '/') return Fail("form: invalid media type");
    rest.remove_prefix(1);
    if (takeToken(rest).empty() || !rest.empty()) return Fail("form: invalid media type");
  }

  std::string_view params = semi == std::string_view::npos ? std::string_view() : value.substr(semi);
  std::set<std::string> seen;
  while (!(params = trimLeft(params)).empty()) {
    if (params.front() != ';') return Fail("form: invalid media parameter");
    params = trimLeft(params.substr(1));
    if (params.empty()) break;  // trailing ';'
    std::string name = ascii::ToLower(takeToken(params));
    if (name.empty()) return Fail("form: invalid media parameter");
    params = trimLeft(params);
    if (params.empty() || params.front() != '=') return Fail("form: invalid media parameter");
    params = trimLeft(params.substr(1));
    if (!params.empty() && params.front() == '"') {
      if (!takeQuoted(params)) return Fail("form: invalid media parameter");
    } else if (takeToken(params).empty()) {
      return Fail("form: invalid media parameter");
    }
    if (!seen.insert(std::move(name)).second) return Fail("form: duplicate media parameter");
  }
  return ascii::ToLower(base);
}

}  // namespace

std::string Form::Get(std::string_view key) const {
  for (const auto& [k, v] : fields_) {
    if (k == key) return v;
  }
  return {};
}

std::vector<std::string> Form::Values(std::string_view key) const {
  std::vector<std::string> out;
  for (const auto& [k, v] : fields_) {
    if (k == key) out.push_back(v);
  }
  return out;
}

void Form::Add(std::string key, std::string value) {
  fields_.emplace_back(std::move(key), std::move(value));
}

Result<Form> ParseUrlEncoded(std::string_view text) {
  Form form;
  if (auto st = appendUrlEncoded(text, form); !st) return std::unexpected(st.error());
  return form;
}

Result<Form> ParseForm(const Request& r) { return ParseFormFields(r, {}); }

Result<Form> ParseFormFields(const Request& r, std::span<const std::string_view> keys) {
  Form form;
  if (r.method == "POST" || r.method == "PUT" || r.method == "PATCH") {
    std::string_view contentType = r.headers.Get("Content-Type").value_or("");
    if (contentType.empty()) contentType = "application/octet-stream";
    auto type = mediaType(contentType);
    if (!type) return std::unexpected(type.error());
    if (*type == "application/x-www-form-urlencoded") {
      if (r.body.size() > kMaxFormBody) return Fail("form: body too large");
      if (auto st = appendUrlEncoded(r.body, form, keys); !st) return std::unexpected(st.error());
    }
  }
  if (auto st = appendUrlEncoded(r.rawQuery, form, keys); !st) return std::unexpected(st.error());
  return form;
}

}  // namespace platform::http
