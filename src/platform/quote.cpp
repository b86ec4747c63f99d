#include "platform/quote.h"

#include <algorithm>
#include <cstdint>

#include "platform/ascii.h"

namespace platform {
namespace {

struct Range {
  uint32_t first;
  uint32_t last;
};

// Printable code points: the letters, marks, numbers, punctuation and
// symbols of Unicode 14.0, plus the ASCII space; sorted and disjoint.
// scripts/gen-unicode-tables.py writes the table.
constexpr Range kPrintable[] = {
#include "platform/quote_printable.inc"
};

bool isPrintable(uint32_t r) {
  const Range* end = std::end(kPrintable);
  const Range* it = std::upper_bound(std::begin(kPrintable), end, r,
                                     [](uint32_t v, const Range& range) { return v < range.first; });
  if (it == std::begin(kPrintable)) return false;
  --it;
  return r <= it->last;
}

// Decodes one UTF-8 sequence at the start of `s` (not empty). Returns the
// code point and its length, or length 0 for an invalid byte: overlong
// forms, surrogates and values beyond U+10FFFF are invalid too.
struct Decoded {
  uint32_t rune;
  size_t length;
};

Decoded decodeRune(std::string_view s) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char b0 = byte(0);
  if (b0 < 0x80) return {b0, 1};
  size_t length = 0;
  uint32_t rune = 0;
  uint32_t min = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2, rune = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3, rune = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4, rune = b0 & 0x07, min = 0x10000;
  } else {
    return {0, 0};
  }
  if (s.size() < length) return {0, 0};
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return {0, 0};
    rune = (rune << 6) | (byte(i) & 0x3F);
  }
  if (rune < min || rune > 0x10FFFF || (rune >= 0xD800 && rune <= 0xDFFF)) return {0, 0};
  return {rune, length};
}

using ascii::kLowerHex;

void appendHex(std::string& out, uint32_t value, int digits) {
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kLowerHex[(value >> shift) & 0xF];
}

}  // namespace

std::string Quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  while (!text.empty()) {
    const Decoded d = decodeRune(text);
    if (d.length == 0) {
      out += "\\x";
      appendHex(out, static_cast<unsigned char>(text[0]), 2);
      text.remove_prefix(1);
      continue;
    }
    const std::string_view bytes = text.substr(0, d.length);
    text.remove_prefix(d.length);
    const uint32_t r = d.rune;
    if (r == '"' || r == '\\') {
      out += '\\';
      out += static_cast<char>(r);
      continue;
    }
    if (isPrintable(r)) {
      out += bytes;
      continue;
    }
    switch (r) {
      case '\a': out += "\\a"; continue;
      case '\b': out += "\\b"; continue;
      case '\f': out += "\\f"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '\v': out += "\\v"; continue;
      default: break;
    }
    if (r < 0x20 || r == 0x7F) {
      out += "\\x";
      appendHex(out, r, 2);
    } else if (r < 0x10000) {
      out += "\\u";
      appendHex(out, r, 4);
    } else {
      out += "\\U";
      appendHex(out, r, 8);
    }
  }
  out += '"';
  return out;
}

}  // namespace platform
