/*
 * JSON text is read in one forward walk by a recursive-descent Parser, made anew for each call.
 * DecodeBound stores the members of a top-level object straight into bound fields, ReadTree builds
 * a Value, and Validate checks the syntax and keeps nothing. All share the cursor pos_: a reading
 * method starts on the first byte of its item and, on success, leaves pos_ just past it, so the
 * caller goes on from there. An error ends the walk at once and carries the current offset; fields
 * stored before it keep their new values. Bytes after the first complete value are not looked at.
 */
#include "platform/json/reader.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <system_error>

#include "platform/ascii.h"
#include "platform/json/fold.h"
#include "platform/timetext/rfc3339.h"
#include "platform/json/utf8.h"

namespace platform::json {
namespace {

// Deep enough for any request; shallow enough that the recursive skip
// cannot exhaust the stack.
constexpr int kMaxDepth = 512;

using ascii::HexValue;
using ascii::IsDigit;

// Control characters and bytes from 0x7F on are shown in hex, so a newline reads "byte 0x0a" and
// the message stays printable.
std::string describe(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (u >= 0x20 && u < 0x7F) return std::string("'") + c + "'";
  return std::string("byte 0x") + ascii::kLowerHex[u >> 4] + ascii::kLowerHex[u & 0xF];
}

// There is no default case, so a compiler can warn when a new Kind has no name here; the last
// return serves values outside the enum.
const char* kindName(Kind k) {
  switch (k) {
    case Kind::Int: return "integer";
    case Kind::Number: return "number";
    case Kind::Text: return "string";
    case Kind::Time: return "time";
    case Kind::Decimal: return "number";
    case Kind::Bool: return "boolean";
  }
  return "?";
}

// The parts of a number literal, as positions in the input.
struct NumberToken {
  std::string_view text;  // the whole literal
  // "-12.50e-3" gives negative, intDigits "12", fracDigits "50", exponentNegative and expDigits
  // "3": signs never enter the digit views.
  bool negative = false;
  std::string_view intDigits;
  std::string_view fracDigits;
  bool hasExponent = false;
  bool exponentNegative = false;
  std::string_view expDigits;
};

// Decimal exponent of the leading significant digit of a literal that
// from_chars reported out of range: at least 308 for an overflow, below
// -323 for an underflow, so only the sign matters.
int64_t leadingExponent(const NumberToken& n) {
  int64_t exp = 0;
  for (char c : n.expDigits) {
    exp = exp * 10 + (c - '0');
    // The check after each digit keeps exp near 10^10 at most, well inside int64_t, however many
    // digits the input has.
    if (exp > 1'000'000'000) break;  // far beyond any double either way
  }
  if (n.exponentNegative) exp = -exp;
  size_t lead = 0;
  for (; lead < n.intDigits.size() && n.intDigits[lead] == '0'; ++lead) {
  }
  // Digits from the first non-zero one up to the point count: "123e400" gives 400 + 3 - 1 = 402.
  if (lead < n.intDigits.size()) return exp + static_cast<int64_t>(n.intDigits.size() - lead) - 1;
  size_t zeros = 0;
  for (; zeros < n.fracDigits.size() && n.fracDigits[zeros] == '0'; ++zeros) {
  }
  // With nothing but zeros before the point, "0.001e-400" gives -400 - 2 - 1 = -403.
  return exp - static_cast<int64_t>(zeros) - 1;
}

class Parser {
 public:
  explicit Parser(std::string_view in) : in_(in) {}

  // Members are handled as they come, so of two with the same key the later one is stored over the
  // earlier, unless it is null.
  Status DecodeTop(std::span<const detail::Binding> fields) {
    skipSpace();
    if (atEnd()) return fail("unexpected end of JSON input");
    const char c = in_[pos_];
    if (c == 'n') return literal("null");
    if (c != '{') {
      if (startsValue(c)) return fail(std::string("cannot decode a JSON ") + jsonType(c) + " into an object");
      return unexpected();
    }
    ++pos_;
    skipSpace();
    if (peekIs('}')) {
      ++pos_;
      return {};
    }
    for (;;) {
      skipSpace();
      // After a comma this asks for another key, so {"a":1,} is refused at the brace.
      if (!peekIs('"')) return atEnd() ? truncated() : unexpected();
      if (auto st = readString(key_); !st) return st;
      skipSpace();
      if (!peekIs(':')) return atEnd() ? truncated() : unexpected();
      ++pos_;
      skipSpace();
      const detail::Binding* field = match(fields);
      // The top object is level 1, so the value of an unknown key starts at level 2. It is still
      // checked for syntax in full.
      if (auto st = field ? member(*field) : skipValue(2); !st) return st;
      skipSpace();
      if (atEnd()) return truncated();
      if (in_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (in_[pos_] == '}') {
        ++pos_;
        return {};
      }
      return unexpected();
    }
  }

  Status TreeTop(Value& out) {
    skipSpace();
    if (atEnd()) return fail("unexpected end of JSON input");
    return readTree(out, 1);
  }

  Status ValidateTop() {
    skipSpace();
    if (atEnd()) return fail("unexpected end of JSON input");
    return skipValue(1);
  }

 private:
  bool atEnd() const { return pos_ >= in_.size(); }
  // False at the end of input too, which is why callers that fail on it also ask atEnd, to tell
  // truncated input from a wrong character.
  bool peekIs(char c) const { return pos_ < in_.size() && in_[pos_] == c; }

  void skipSpace() {
    while (pos_ < in_.size()) {
      const char c = in_[pos_];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
      ++pos_;
    }
  }

  static bool startsValue(char c) {
    return c == '{' || c == '[' || c == '"' || c == 't' || c == 'f' || c == 'n' || c == '-' || IsDigit(c);
  }

  static const char* jsonType(char c) {
    switch (c) {
      case '{': return "object";
      case '[': return "array";
      case '"': return "string";
      case 't':
      case 'f': return "boolean";
      case 'n': return "null";
      default: return "number";
    }
  }

  Status fail(std::string text) const {
    // The offset is pos_ at the moment of the call, in bytes from 0, so where the caller has left
    // pos_ decides what the message points at.
    return Fail("json: " + std::move(text) + " at offset " + std::to_string(pos_));
  }
  Status truncated() const { return fail("unexpected end of JSON input"); }
  Status unexpected() const {
    if (atEnd()) return truncated();
    return fail("invalid character " + describe(in_[pos_]));
  }

  // Exact match first, then the first key equal under case folding.
  const detail::Binding* match(std::span<const detail::Binding> fields) const {
    // A pass of its own lets an exact key win over a fold-equal one bound earlier: with "ID" and
    // "id" bound, "id" takes the second.
    for (const auto& f : fields) {
      if (f.key == key_) return &f;
    }
    for (const auto& f : fields) {
      if (EqualFold(f.key, key_)) return &f;
    }
    return nullptr;
  }

  Status literal(std::string_view word) {
    // pos_ moves one letter at a time so that the error points at the first wrong one: "nulx"
    // fails on 'x', three bytes into the word.
    for (char c : word) {
      if (atEnd()) return truncated();
      if (in_[pos_] != c) return unexpected();
      ++pos_;
    }
    return {};
  }

  // f.target carries no type, so each cast relies on the binding pairing its kind with exactly
  // that type; a mismatch would be undefined behaviour. A new Kind needs a case here and in
  // kindName.
  Status member(const detail::Binding& f) {
    if (atEnd()) return truncated();
    const char c = in_[pos_];
    if (c == 'n') return literal("null");  // leaves the field as it is
    switch (f.kind) {
      case Kind::Int:
        if (c == '-' || IsDigit(c)) return readInt(*static_cast<int64_t*>(f.target));
        break;
      case Kind::Number:
        if (c == '-' || IsDigit(c)) return readNumber(*static_cast<double*>(f.target));
        break;
      case Kind::Text:
        if (c == '"') return readString(*static_cast<std::string*>(f.target));
        break;
      case Kind::Time:
        if (c == '"') return readTime(*static_cast<timetext::Time*>(f.target));
        break;
      case Kind::Decimal:
        if (c == '-' || IsDigit(c)) {
          auto n = scanNumber();
          if (!n) return std::unexpected(std::move(n.error()));
          // The literal is kept as written, so 1.50 keeps its last zero and no digit is lost to a
          // double.
          static_cast<Decimal*>(f.target)->text.assign(n->text);
          return {};
        }
        break;
      case Kind::Bool:
        if (c == 't' || c == 'f') {
          *static_cast<std::optional<bool>*>(f.target) = c == 't';
          return literal(c == 't' ? "true" : "false");
        }
        break;
    }
    if (!startsValue(c)) return unexpected();
    return fail(std::string("cannot put a JSON ") + jsonType(c) + " into " + kindName(f.kind) + " field \"" +
                std::string(f.key) + "\"");
  }

  Result<NumberToken> scanNumber() {
    NumberToken n;
    const size_t start = pos_;
    if (peekIs('-')) {
      n.negative = true;
      ++pos_;
    }
    const size_t intStart = pos_;
    // JSON allows no leading zeros: of 012 just the 0 is taken, and the caller then meets '1'
    // where it wants a comma or a closing bracket.
    if (peekIs('0')) {
      ++pos_;
    } else if (!atEnd() && IsDigit(in_[pos_])) {
      while (!atEnd() && IsDigit(in_[pos_])) ++pos_;
    } else {
      return std::unexpected(unexpected().error());
    }
    n.intDigits = in_.substr(intStart, pos_ - intStart);
    if (peekIs('.')) {
      ++pos_;
      const size_t fracStart = pos_;
      while (!atEnd() && IsDigit(in_[pos_])) ++pos_;
      // A point needs at least one digit after it, so "1." and "1.e5" fail here.
      if (pos_ == fracStart) return std::unexpected(unexpected().error());
      n.fracDigits = in_.substr(fracStart, pos_ - fracStart);
    }
    if (peekIs('e') || peekIs('E')) {
      n.hasExponent = true;
      ++pos_;
      if (peekIs('+') || peekIs('-')) {
        n.exponentNegative = in_[pos_] == '-';
        ++pos_;
      }
      const size_t expStart = pos_;
      while (!atEnd() && IsDigit(in_[pos_])) ++pos_;
      if (pos_ == expStart) return std::unexpected(unexpected().error());
      n.expDigits = in_.substr(expStart, pos_ - expStart);
    }
    n.text = in_.substr(start, pos_ - start);
    return n;
  }

  Status readInt(int64_t& out) {
    auto n = scanNumber();
    if (!n) return std::unexpected(std::move(n.error()));
    // Judged by spelling, not by value: 1.0 and 1e3 are refused too, though whole.
    if (!n->fracDigits.empty() || n->hasExponent) {
      return fail("number " + std::string(n->text) + " is not an integer");
    }
    int64_t v = 0;
    // from_chars takes a minus sign but no plus, as the scanned grammar does, and ignores the
    // locale. out is written only after the check, so a failed read leaves it alone.
    const auto [end, ec] = std::from_chars(n->text.data(), n->text.data() + n->text.size(), v);
    if (ec != std::errc() || end != n->text.data() + n->text.size()) {
      return fail("number " + std::string(n->text) + " is out of the 64-bit integer range");
    }
    out = v;
    return {};
  }

  Status readNumber(double& out) {
    auto n = scanNumber();
    if (!n) return std::unexpected(std::move(n.error()));
    double v = 0;
    const auto [end, ec] = std::from_chars(n->text.data(), n->text.data() + n->text.size(), v);
    if (ec == std::errc::result_out_of_range) {
      // libstdc++ reports underflow to zero like overflow; only overflow fails.
      if (leadingExponent(*n) >= 0) return fail("number " + std::string(n->text) + " is too large");
      // -1e-400 becomes -0.0, keeping its sign, while 1e400 has the leading exponent 400 and fails
      // above.
      v = n->negative ? -0.0 : 0.0;
    } else if (ec != std::errc() || end != n->text.data() + n->text.size()) {
      return fail("number " + std::string(n->text) + " cannot be read");
    }
    out = v;
    return {};
  }

  // Four hex digits at pos_ as a code unit, advancing past them; -1 if not.
  int readHex4() {
    // pos_ never exceeds the size of the input, so the subtraction cannot wrap.
    if (in_.size() - pos_ < 4) return -1;
    int v = 0;
    for (int i = 0; i < 4; ++i) {
      const int h = HexValue(in_[pos_ + i]);
      if (h < 0) return -1;
      v = v * 16 + h;
    }
    pos_ += 4;
    return v;
  }

  // Reads the string at pos_ (on its opening quote) into `out`, resolving
  // escapes; invalid UTF-8 bytes and unpaired surrogates become U+FFFD.
  Status readString(std::string& out) {
    out.clear();
    ++pos_;
    for (;;) {
      // Plain ASCII is gathered and appended in one go; the scan stops at bytes that need a
      // decision: a quote, a backslash, a control or a non-ASCII byte.
      size_t run = pos_;
      while (run < in_.size()) {
        const auto u = static_cast<unsigned char>(in_[run]);
        if (u < 0x20 || u == '"' || u == '\\' || u >= 0x80) break;
        ++run;
      }
      out.append(in_.data() + pos_, run - pos_);
      pos_ = run;
      if (atEnd()) return truncated();
      const auto u = static_cast<unsigned char>(in_[pos_]);
      if (u == '"') {
        ++pos_;
        return {};
      }
      if (u < 0x20) return fail("invalid character " + describe(in_[pos_]) + " in string literal");
      if (u >= 0x80) {
        const utf8::Rune r = utf8::Decode(in_, pos_);
        // The size tells a bad byte from a real U+FFFD, which takes three bytes in UTF-8 and is
        // copied below like other characters.
        if (r.value == utf8::kReplacement && r.size == 1) {
          utf8::Append(out, utf8::kReplacement);
        } else {
          out.append(in_.data() + pos_, r.size);
        }
        pos_ += r.size;
        continue;
      }
      // A backslash escape.
      ++pos_;
      if (atEnd()) return truncated();
      const char e = in_[pos_++];
      switch (e) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          const int unit = readHex4();
          if (unit < 0) return atEnd() ? truncated() : fail("invalid \\u escape in string literal");
          char32_t r = static_cast<char32_t>(unit);
          if (unit >= 0xD800 && unit <= 0xDFFF) {
            r = utf8::kReplacement;
            // A high surrogate followed by a low one is a pair; anything else
            // is replaced and the following escape read on its own.
            if (unit < 0xDC00 && in_.size() - pos_ >= 6 && in_[pos_] == '\\' && in_[pos_ + 1] == 'u') {
              const size_t save = pos_;
              pos_ += 2;
              const int low = readHex4();
              if (low >= 0xDC00 && low <= 0xDFFF) {
                r = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (static_cast<char32_t>(low) - 0xDC00);
              } else {
                pos_ = save;
              }
            }
          }
          utf8::Append(out, r);
          break;
        }
        default:
          // pos_ has already passed the letter; stepping back makes the error offset point at it.
          --pos_;
          return fail("invalid escape " + describe(e) + " in string literal");
      }
    }
  }

  // Skips the string at pos_ (on its opening quote), checking its syntax.
  // Sets `escaped` when it holds a backslash escape.
  Status skipString(bool& escaped) {
    ++pos_;
    for (;;) {
      while (pos_ < in_.size()) {
        const auto u = static_cast<unsigned char>(in_[pos_]);
        // Unlike in readString, bytes from 0x80 on pass undecoded. No text is built here, and
        // readString replaces bad UTF-8 rather than refusing it, so both accept the same strings.
        if (u < 0x20 || u == '"' || u == '\\') break;
        ++pos_;
      }
      if (atEnd()) return truncated();
      const char c = in_[pos_];
      if (c == '"') {
        ++pos_;
        return {};
      }
      if (c != '\\') return fail("invalid character " + describe(c) + " in string literal");
      // Set here but never cleared, so the caller must start it at false.
      escaped = true;
      ++pos_;
      if (atEnd()) return truncated();
      const char e = in_[pos_++];
      if (e == 'u') {
        if (readHex4() < 0) return atEnd() ? truncated() : fail("invalid \\u escape in string literal");
      } else if (e != '"' && e != '\\' && e != '/' && e != 'b' && e != 'f' && e != 'n' && e != 'r' && e != 't') {
        --pos_;
        return fail("invalid escape " + describe(e) + " in string literal");
      }
    }
  }

  // A time is read from the characters between the quotes as they stand.
  Status readTime(timetext::Time& out) {
    const size_t start = pos_ + 1;
    bool escaped = false;
    if (auto st = skipString(escaped); !st) return st;
    // pos_ is now past the closing quote. With the opening quote at 10 and a time of 20
    // characters, start is 11, pos_ is 32 and the length is 32 - 1 - 11 = 20.
    const std::string_view raw = in_.substr(start, pos_ - 1 - start);
    if (escaped) return fail("time \"" + std::string(raw) + "\" holds an escape sequence");
    auto t = timetext::ParseRfc3339(raw);
    if (!t) return fail(t.error().text);
    out = *t;
    return {};
  }

  Status skipValue(int depth) {
    // Checked on entry, before recursing further: level 512 is read, level 513 refused.
    if (depth > kMaxDepth) return fail("JSON nested too deeply");
    if (atEnd()) return truncated();
    switch (in_[pos_]) {
      case '{': return skipContainer(depth, '}', true);
      case '[': return skipContainer(depth, ']', false);
      case '"': {
        bool escaped = false;
        return skipString(escaped);
      }
      case 't': return literal("true");
      case 'f': return literal("false");
      case 'n': return literal("null");
      default: {
        auto n = scanNumber();
        if (!n) return std::unexpected(std::move(n.error()));
        return {};
      }
    }
  }

  // Follows the same grammar as skipValue and skipContainer but keeps what it reads, so a change
  // to the syntax has to be made in both.
  Status readTree(Value& out, int depth) {
    if (depth > kMaxDepth) return fail("JSON nested too deeply");
    if (atEnd()) return truncated();
    const char c = in_[pos_];
    if (c == '"') {
      std::string text;
      if (auto st = readString(text); !st) return st;
      out = Value(std::move(text));
      return {};
    }
    if (c == 't' || c == 'f' || c == 'n') {
      const std::string_view word = c == 't' ? "true" : c == 'f' ? "false" : "null";
      if (auto st = literal(word); !st) return st;
      out = c == 'n' ? Value() : Value(c == 't');
      return {};
    }
    if (c != '{' && c != '[') {
      double v = 0;
      if (auto st = readNumber(v); !st) return st;
      // Numbers are held as doubles here, so integers beyond 2^53 can be rounded: 9007199254740993
      // gives 9007199254740992.
      out = Value(v);
      return {};
    }
    const bool object = c == '{';
    const char close = object ? '}' : ']';
    Value::Map map;
    Value::List list;
    ++pos_;
    skipSpace();
    if (peekIs(close)) {
      ++pos_;
    } else {
      for (;;) {
        skipSpace();
        std::string key;
        if (object) {
          if (!peekIs('"')) return atEnd() ? truncated() : unexpected();
          if (auto st = readString(key); !st) return st;
          skipSpace();
          if (!peekIs(':')) return atEnd() ? truncated() : unexpected();
          ++pos_;
          skipSpace();
        }
        Value item;
        if (auto st = readTree(item, depth + 1); !st) return st;
        if (object) {
          // The last of several members with one key wins: {"a":1,"a":2} holds 2.
          map.insert_or_assign(std::move(key), std::move(item));
        } else {
          list.push_back(std::move(item));
        }
        skipSpace();
        if (atEnd()) return truncated();
        if (in_[pos_] == ',') {
          ++pos_;
          continue;
        }
        if (in_[pos_] == close) {
          ++pos_;
          break;
        }
        return unexpected();
      }
    }
    out = object ? Value(std::move(map)) : Value(std::move(list));
    return {};
  }

  Status skipContainer(int depth, char close, bool object) {
    ++pos_;
    skipSpace();
    if (peekIs(close)) {
      ++pos_;
      return {};
    }
    for (;;) {
      skipSpace();
      if (object) {
        if (!peekIs('"')) return unexpected();
        bool escaped = false;
        if (auto st = skipString(escaped); !st) return st;
        skipSpace();
        if (!peekIs(':')) return unexpected();
        ++pos_;
        skipSpace();
      }
      // Recurses through skipValue one level down, where the depth limit stops it.
      if (auto st = skipValue(depth + 1); !st) return st;
      skipSpace();
      if (atEnd()) return truncated();
      if (in_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (in_[pos_] == close) {
        ++pos_;
        return {};
      }
      return unexpected();
    }
  }

  std::string_view in_;
  size_t pos_ = 0;
  std::string key_;  // the current member's key, escapes resolved
};

}  // namespace

namespace detail {

Status DecodeBound(std::string_view body, std::span<const Binding> fields) {
  return Parser(body).DecodeTop(fields);
}

}  // namespace detail

Status Validate(std::string_view body) { return Parser(body).ValidateTop(); }

Result<Value> ReadTree(std::string_view body) {
  Value out;
  // readTree assigns out only once a value is complete, so a failure hands back the error alone.
  if (auto st = Parser(body).TreeTop(out); !st) return std::unexpected(std::move(st.error()));
  return out;
}

}  // namespace platform::json
