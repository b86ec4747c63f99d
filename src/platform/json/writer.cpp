/*
 * Builds JSON text in one string, adding commas through the shared flag needComma_: a finished
 * value or container sets it, a key clears it, and the next item writes the comma it calls for.
 * Callers must pair Begin with End and put a Key before a member's value. A value JSON cannot hold
 * records a failure and writing goes on, so the outcome is known only at Finish, which gives
 * either the text or the first failure. Encode runs a whole Value tree through these calls.
 */
#include "platform/json/writer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "platform/ascii.h"
#include "platform/json/record.h"
#include "platform/json/utf8.h"

namespace platform::json {
namespace {

using ascii::kLowerHex;

// For each ASCII byte: 0 when written as it is, 'u' for \u00XX, else the
// letter of its short escape.
constexpr std::array<char, 128> makeEscapes() {
  std::array<char, 128> t{};
  // The control range is filled first so that the five short escapes below can overwrite their
  // entries.
  for (int c = 0; c < 0x20; ++c) t[c] = 'u';
  t['\b'] = 'b';
  t['\t'] = 't';
  t['\n'] = 'n';
  t['\f'] = 'f';
  t['\r'] = 'r';
  t['"'] = '"';
  t['\\'] = '\\';
  t['<'] = 'u';
  t['>'] = 'u';
  t['&'] = 'u';
  return t;
}
// Has only 128 entries, so a byte must be known to be below 0x80 before it is used as an index.
constexpr std::array<char, 128> kEscapes = makeEscapes();

// Copies unescaped stretches in one append and breaks off only at a character that needs an
// escape. For a<b, "a" is copied at the '<', the escape follows, run moves to 2, and the last
// append adds "b".
void appendEscaped(std::string& out, std::string_view s) {
  out.push_back('"');
  size_t run = 0;  // start of the bytes not yet copied
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      const char e = kEscapes[c];
      if (e == 0) {
        ++i;
        continue;
      }
      out.append(s.data() + run, i - run);
      if (e == 'u') {
        const char esc[6] = {'\\', 'u', '0', '0', kLowerHex[c >> 4], kLowerHex[c & 0xF]};
        out.append(esc, 6);
      } else {
        const char esc[2] = {'\\', e};
        out.append(esc, 2);
      }
      run = ++i;
      continue;
    }
    const utf8::Rune r = utf8::Decode(s, i);
    if (r.size == 1) {  // only an invalid byte decodes to one byte here
      out.append(s.data() + run, i - run);
      out.append("\\ufffd");
      // Steps over the bad byte alone, so decoding resumes at the very next one. A genuine U+FFFD
      // takes three bytes and is copied unchanged.
      run = ++i;
    } else if (r.value == 0x2028 || r.value == 0x2029) {
      // U+2028 and U+2029 are valid in JSON strings, but older JavaScript parsers take them as
      // line ends inside a string literal.
      out.append(s.data() + run, i - run);
      out.append(r.value == 0x2028 ? "\\u2028" : "\\u2029");
      i += r.size;
      run = i;
    } else {
      i += r.size;
    }
  }
  out.append(s.data() + run, s.size() - run);
  out.push_back('"');
}

// Writes a finite double by the rule of Writer::Number; at most kMaxNumber
// bytes.
char* writeNumber(char* out, double v) {
  // Zero has to leave here: it lies below the 1e-6 bound further down and would come out as 0e+0.
  if (v == 0) return std::signbit(v) ? std::copy_n("-0", 2, out) : std::copy_n("0", 1, out);
  // The shortest round-trip digits, as "d[.ddd]e±XX".
  char sci[32];
  // Shortest round-trip form needs at most 17 significant digits, so both local buffers are large
  // enough.
  const auto res = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific);
  const std::string_view text(sci, static_cast<size_t>(res.ptr - sci));
  size_t i = 0;
  const bool negative = text[0] == '-';
  if (negative) ++i;
  char digits[20];
  size_t n = 0;
  for (; i < text.size() && text[i] != 'e'; ++i) {
    if (text[i] != '.') digits[n++] = text[i];
  }
  // After 'e': the exponent's sign and digits.
  int exp = 0;
  const bool expNegative = text[i + 1] == '-';
  for (size_t k = i + 2; k < text.size(); ++k) exp = exp * 10 + (text[k] - '0');
  if (expNegative) exp = -exp;

  char* p = out;
  if (negative) *p++ = '-';
  const double mag = std::fabs(v);
  // Plain decimals are used between the same bounds as in JavaScript's number formatting; outside
  // them the exponent form follows.
  if (mag >= 1e-6 && mag < 1e21) {
    if (exp >= 0) {
      // Digits that run out before the decimal point are padded with zeros: 1500 has digits 15 and
      // exp 3, giving 4 integer digits. 12.5 has digits 125 and exp 1, so the point goes after the
      // second.
      const size_t intDigits = static_cast<size_t>(exp) + 1;
      for (size_t k = 0; k < intDigits; ++k) *p++ = k < n ? digits[k] : '0';
      if (n > intDigits) {
        *p++ = '.';
        p = std::copy(digits + intDigits, digits + n, p);
      }
    } else {
      *p++ = '0';
      *p++ = '.';
      // For 0.00025 the digits are 25 and exp is -4, so three zeros follow the point.
      p = std::fill_n(p, -exp - 1, '0');
      p = std::copy(digits, digits + n, p);
    }
    return p;
  }
  *p++ = digits[0];
  if (n > 1) {
    *p++ = '.';
    p = std::copy(digits + 1, digits + n, p);
  }
  *p++ = 'e';
  *p++ = exp < 0 ? '-' : '+';
  // Printing the exponent as an integer drops the padding zero of to_chars, so 1e-07 becomes 1e-7.
  // A double's exponent has at most three digits.
  return std::to_chars(p, p + 4, std::abs(exp)).ptr;
}

// Whether every byte of `s` is written as it is.
bool plain(std::string_view s) {
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    // Non-ASCII text takes the slower path even when valid, since only decoding can tell whether
    // it needs an escape.
    if (c >= 0x80 || kEscapes[c] != 0) return false;
  }
  return true;
}

}  // namespace

void Writer::failWith(std::string text) {
  // The first failure is kept; later ones are dropped.
  if (!failure_) failure_ = Error{std::move(text)};
}

// Writes a value of at most `maxLen` bytes straight into the output, after
// the comma its position needs; `fill` writes at its pointer and returns the
// end of what it wrote. Keeps the per-value cost free of temporaries.
template <class Fill>
void Writer::emit(size_t maxLen, Fill&& fill) {
  const size_t old = out_.size();
  const bool comma = needComma_;
  // Asks for room for the longest value plus a comma, then the returned length trims the string to
  // what was really written. `fill` must stay within maxLen, as nothing stops it from running past
  // the buffer.
  out_.resize_and_overwrite(old + maxLen + 1, [&](char* p, size_t) {
    char* q = p + old;
    if (comma) *q++ = ',';
    return static_cast<size_t>(fill(q) - p);
  });
  needComma_ = true;
}

void Writer::Null() {
  emit(4, [](char* p) { return std::copy_n("null", 4, p); });
}

void Writer::Bool(bool v) {
  emit(5, [v](char* p) { return v ? std::copy_n("true", 4, p) : std::copy_n("false", 5, p); });
}

void Writer::Int(int64_t v) {
  // 20 characters hold the longest int64, the minimum with its sign; the largest uint64 also has
  // 20 digits.
  emit(20, [v](char* p) { return std::to_chars(p, p + 20, v).ptr; });
}

void Writer::Uint(uint64_t v) {
  emit(20, [v](char* p) { return std::to_chars(p, p + 20, v).ptr; });
}

void Writer::Number(double v) {
  // JSON has no form for NaN or infinity. No value is written, but the comma state advances as
  // usual and Finish returns the failure in place of the text.
  if (!std::isfinite(v)) {
    separate();
    needComma_ = true;
    failWith(std::string("json: unsupported value: ") + (std::isnan(v) ? "NaN" : v > 0 ? "+Inf" : "-Inf"));
    return;
  }
  emit(kMaxNumber, [v](char* p) { return writeNumber(p, v); });
}

void Writer::NumberText(std::string_view text) {
  // The text is appended unchecked, so it must already be a valid JSON number.
  separate();
  out_.append(text);
  needComma_ = true;
}

void Writer::String(std::string_view v) {
  if (plain(v)) {
    emit(v.size() + 2, [v](char* p) {
      *p++ = '"';
      p = std::copy(v.begin(), v.end(), p);
      *p++ = '"';
      return p;
    });
    return;
  }
  // The escaped length isn't known beforehand, as one byte may grow to six, so this path appends
  // piece by piece instead of using emit.
  separate();
  appendEscaped(out_, v);
  needComma_ = true;
}

void Writer::Time(const timetext::Time& v) {
  const timetext::Civil c = v.Wall();
  // Checked before emit, whose callback can only return an end pointer and has no way to report a
  // failure.
  if (auto st = timetext::CheckRfc3339(c, v.Offset()); !st) {
    separate();
    needComma_ = true;
    failWith("json: " + st.error().text);
    return;
  }
  emit(kMaxTime, [&](char* p) {
    *p++ = '"';
    p = timetext::WriteRfc3339(p, c, v.Offset());
    *p++ = '"';
    return p;
  });
}

void Writer::BeginObject() {
  separate();
  out_.push_back('{');
}

void Writer::Key(std::string_view key) {
  if (plain(key)) {
    // Three extra bytes: two quotes and the colon.
    emit(key.size() + 3, [key](char* p) {
      *p++ = '"';
      p = std::copy(key.begin(), key.end(), p);
      *p++ = '"';
      *p++ = ':';
      return p;
    });
  } else {
    separate();
    appendEscaped(out_, key);
    out_.push_back(':');
  }
  needComma_ = false;  // the member's value follows the colon
}

void Writer::EndObject() {
  // Commas are written ahead of the next item, not after the last, so closing needs no trailing
  // comma removed.
  out_.push_back('}');
  needComma_ = true;
}

void Writer::BeginArray() {
  separate();
  out_.push_back('[');
}

void Writer::EndArray() {
  out_.push_back(']');
  needComma_ = true;
}

Result<std::string> Writer::Finish() && {
  // Needs an rvalue writer because the failure or the text is moved out, leaving the writer spent.
  if (failure_) return std::unexpected(std::move(*failure_));
  out_.push_back('\n');
  return std::move(out_);
}

// Recurses through lists and maps, one level of calls per level of nesting. An empty list becomes
// null by the rule of WriteList, while an empty map is still written as {}.
void Write(Writer& w, const Value& v) {
  struct Visitor {
    Writer& w;
    void operator()(std::nullptr_t) const { w.Null(); }
    void operator()(bool b) const { w.Bool(b); }
    void operator()(int64_t i) const { w.Int(i); }
    void operator()(uint64_t u) const { w.Uint(u); }
    void operator()(double d) const { w.Number(d); }
    void operator()(const std::string& s) const { w.String(s); }
    void operator()(const timetext::Time& t) const { w.Time(t); }
    void operator()(const Value::List& list) const {
      WriteList(w, list, [](Writer& out, const Value& e) { Write(out, e); });
    }
    void operator()(const Value::Map& map) const {
      w.BeginObject();
      for (const auto& [key, e] : map) {  // std::map keeps byte order of keys
        w.Key(key);
        Write(w, e);
      }
      w.EndObject();
    }
  };
  std::visit(Visitor{w}, v.Get());
}

Result<std::string> Encode(const Value& v) {
  Writer w;
  Write(w, v);
  return std::move(w).Finish();
}

}  // namespace platform::json
