// The form decoder. Input: one byte choosing the method and whether a
// Content-Type is sent, then "content-type\nquery\nbody".
// Decoded fields, escaped again, decode to themselves; a request's form is
// its query's fields, after the body's when the body is a form; keeping
// only some keys gives the first value of each.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "check.h"
#include "platform/http/form.h"

namespace {

namespace http = platform::http;
using Fields = std::vector<std::pair<std::string, std::string>>;

// Percent-encodes each byte outside letters, digits and "-._~", so the text has no bare "&", "=",
// ";" or "+" that the decoder could read as syntax: "b c" becomes "b%20c".
std::string escape(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The unsigned type keeps c >> 4 within 0 to 15; a negative char would index before kHex.
  for (unsigned char c : s) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Returns the text before the first line feed and moves s past it: "a\nb" gives "a" and leaves
// "b". Without a line feed the whole text is the line and s becomes empty.
std::string_view takeLine(std::string_view& s) {
  const size_t lf = s.find('\n');
  std::string_view line = s.substr(0, lf);
  s = lf == std::string_view::npos ? std::string_view() : s.substr(lf + 1);
  return line;
}

// Expects a text that ParseUrlEncoded accepted, with the fields it gave.
void checkUrlEncoded(std::string_view text, const Fields& fields) {
  FUZZ_CHECK(text.find(';') == std::string_view::npos);
  // One more than the number of "&" is an upper bound only: "a=1&&b=2" has three pieces, so at
  // most three fields.
  size_t pairs = 1;
  for (char c : text) pairs += c == '&';
  FUZZ_CHECK(fields.size() <= pairs);
  std::string again;
  for (const auto& [k, v] : fields) {
    // Each field adds at least "=", so again is empty only before the first one, even when a key
    // and value are both empty.
    if (!again.empty()) again += '&';
    again += escape(k) + "=" + escape(v);
  }
  auto back = http::ParseUrlEncoded(again);
  FUZZ_CHECK(back.has_value());
  FUZZ_CHECK(back->All() == fields);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  static const char* const kMethods[] = {"GET", "POST", "PUT", "PATCH", "DELETE", "HEAD", "post"};
  const uint8_t choice = data[0];
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string_view contentType = takeLine(rest);
  const std::string_view query = takeLine(rest);

  http::Request r;
  // The low seven bits pick the method and the top bit sends the header: 0x86 gives index 6,
  // "post", with a Content-Type.
  r.method = kMethods[(choice & 0x7f) % std::size(kMethods)];
  if (choice & 0x80) r.headers.Set("Content-Type", contentType);
  r.rawQuery = std::string(query);
  r.hasQuery = !query.empty();
  r.body = std::string(rest);

  const auto bodyFields = http::ParseUrlEncoded(r.body);
  if (bodyFields) checkUrlEncoded(r.body, bodyFields->All());
  const auto queryFields = http::ParseUrlEncoded(query);
  if (queryFields) checkUrlEncoded(query, queryFields->All());

  const auto form = http::ParseForm(r);
  // Keeping a few keys fails alike and keeps the first value of each.
  static constexpr std::string_view kKeys[] = {"a", "username", "b c"};
  const auto kept = http::ParseFormFields(r, kKeys);
  FUZZ_CHECK(kept.has_value() == form.has_value());
  if (form) {
    // Built in the form's order, not that of kKeys: a=1&x=2&a=3 leaves just (a, 1).
    Fields firsts;
    for (const auto& [k, v] : form->All()) {
      const bool wanted = std::find(std::begin(kKeys), std::end(kKeys), k) != std::end(kKeys);
      const bool seen = std::any_of(firsts.begin(), firsts.end(), [&](const auto& f) { return f.first == k; });
      if (wanted && !seen) firsts.emplace_back(k, v);
    }
    FUZZ_CHECK(kept->All() == firsts);
  }
  // The comparison is exact, so "post" counts as a method whose body is not read.
  const bool readsBody = r.method == "POST" || r.method == "PUT" || r.method == "PATCH";
  if (!readsBody) {
    FUZZ_CHECK(form.has_value() == queryFields.has_value());
    if (form) FUZZ_CHECK(form->All() == queryFields->All());
    return 0;
  }
  if (!queryFields) FUZZ_CHECK(!form.has_value());
  if (!form) return 0;
  // A form body without fields also ends here, as it adds nothing to the query's.
  if (form->All() == queryFields->All()) return 0;  // the body was no form
  FUZZ_CHECK(bodyFields.has_value());
  // With a=1 in the body and a=2 in the query the form is (a, 1), (a, 2), so the body's value is
  // the first one.
  Fields both = bodyFields->All();
  both.insert(both.end(), queryFields->All().begin(), queryFields->All().end());
  FUZZ_CHECK(form->All() == both);
  return 0;
}
