// Small byte tests and trims over ASCII text, shared by the parsers. None of
// them looks at a locale, and bytes of 0x80 and above are never letters,
// digits or blanks here.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::ascii {

// Lower-case hexadecimal digits, indexed by value.
inline constexpr char kLowerHex[] = "0123456789abcdef";

constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The value of a hexadecimal digit of either case, or -1.
constexpr int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Whether `a` and `b` are equal when ASCII letters are folded to one case.
constexpr bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] | 0x20) : a[i];
    const char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] | 0x20) : b[i];
    if (x != y) return false;
  }
  return true;
}

// `s` with its ASCII capitals made small; every other byte as it is.
inline std::string ToLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// `s` with its ASCII small letters made capitals; every other byte as it is.
inline std::string ToUpper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// Space and tab, the blanks of HTTP header values.
constexpr bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// `s` without leading and trailing spaces and tabs.
constexpr std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// A character of an HTTP token (field names, cookie names): visible ASCII
// except the separators ()<>@,;:\"/[]?={}.
constexpr bool IsTokenChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (u <= 0x20 || u >= 0x7f) return false;
  return std::string_view("()<>@,;:\\\"/[]?={}").find(c) == std::string_view::npos;
}

// A character of a MIME token (media types and their parameters): visible
// ASCII except the MIME specials ()<>@,;:\"/[]?=. Unlike an HTTP token it
// may hold '{' and '}'.
constexpr bool IsMimeTokenChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (u <= 0x20 || u >= 0x7f) return false;
  return std::string_view("()<>@,;:\\\"/[]?=").find(c) == std::string_view::npos;
}

}  // namespace platform::ascii
