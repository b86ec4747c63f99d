#include "domain/quantity.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace domain {
namespace {

using Units = Quantity::Units;

constexpr Units kMaxUnits = static_cast<Units>(std::numeric_limits<int64_t>::max()) * Quantity::kUnitsPerShare +
                            (Quantity::kUnitsPerShare - 1);

constexpr Units kExactUnits = static_cast<Units>(1) << 53;
constexpr double kDistinctBelow = 67108864.0;  // 2^26

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<int64_t> Quantity::AsWhole() const {
  if (!IsWhole()) return std::nullopt;
  const Units whole = units_ / kUnitsPerShare;
  if (whole > std::numeric_limits<int64_t>::max() || whole < std::numeric_limits<int64_t>::min()) {
    return std::nullopt;
  }
  return static_cast<int64_t>(whole);
}

double Quantity::ToDouble() const {
  // Whole part and fraction apart, so that whole counts convert exactly as
  // an integer would and a fraction adds no error of its own beyond one
  // rounding.
  const Units whole = units_ / kUnitsPerShare;
  const Units rest = units_ % kUnitsPerShare;
  if (rest == 0) return static_cast<double>(whole);
  // Below 2^53 the count is exact as a double, and one division rounds the
  // quotient to the double nearest the decimal: what reading its text gives.
  if (units_ < kExactUnits && units_ > -kExactUnits) {
    return static_cast<double>(units_) / static_cast<double>(kUnitsPerShare);
  }
  // Through the shortest text, so that the double is the one nearest to the
  // decimal, as reading "2.5" would give.
  const std::string text = Text();
  double v = 0;
  std::from_chars(text.data(), text.data() + text.size(), v);
  return v;
}

std::string Quantity::Text() const {
  // Written backwards into one buffer: lists write this for every row.
  char buf[64];
  char* p = buf + sizeof buf;
  const bool negative = units_ < 0;
  Units magnitude = negative ? -units_ : units_;
  Units rest = magnitude % kUnitsPerShare;
  if (rest != 0) {
    int places = kDecimals;
    while (rest % 10 == 0) {
      rest /= 10;
      --places;
    }
    for (int i = 0; i < places; ++i) {
      *--p = static_cast<char>('0' + static_cast<int>(rest % 10));
      rest /= 10;
    }
    *--p = '.';
  }
  Units whole = magnitude / kUnitsPerShare;
  do {
    *--p = static_cast<char>('0' + static_cast<int>(whole % 10));
    whole /= 10;
  } while (whole > 0);
  if (negative) *--p = '-';
  return std::string(p, static_cast<size_t>(buf + sizeof buf - p));
}

Quantity Quantity::Scaled(int64_t to, int64_t from) const {
  const Units n = units_ * static_cast<Units>(to);
  const Units d = static_cast<Units>(from);
  Units q = n / d;
  const Units r = n % d;
  const Units twice = (r < 0 ? -r : r) * 2;
  if (twice >= d) q += n < 0 ? -1 : 1;
  return FromUnits(q);
}

double Quantity::FractionOf(Quantity whole) const {
  if (whole.units_ == 0) return 0;
  if (units_ == whole.units_) return 1;
  return static_cast<double>(units_) / static_cast<double>(whole.units_);
}

Quantity::Parsed Quantity::Parse(std::string_view text) {
  Parsed out;
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  const size_t intFrom = i;
  while (i < text.size() && isDigit(text[i])) ++i;
  const std::string_view intDigits = text.substr(intFrom, i - intFrom);
  std::string_view fracDigits;
  if (i < text.size() && text[i] == '.') {
    const size_t fracFrom = ++i;
    while (i < text.size() && isDigit(text[i])) ++i;
    fracDigits = text.substr(fracFrom, i - fracFrom);
    if (fracDigits.empty()) return out;
  }
  if (intDigits.empty()) return out;
  int64_t exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool expNegative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) expNegative = text[i++] == '-';
    const size_t expFrom = i;
    while (i < text.size() && isDigit(text[i])) {
      // Far beyond any quantity either way; saturate rather than overflow.
      if (exponent < 100000) exponent = exponent * 10 + (text[i] - '0');
      ++i;
    }
    if (i == expFrom) return out;
    if (expNegative) exponent = -exponent;
  }
  if (i != text.size()) return out;

  // All significant digits, and where the decimal point falls in them.
  std::string digits(intDigits);
  digits += fracDigits;
  int64_t point = static_cast<int64_t>(intDigits.size()) + exponent;
  // Leading zeros carry nothing; trailing ones neither, past the point.
  size_t first = 0;
  while (first < digits.size() && digits[first] == '0') ++first;
  digits.erase(0, first);
  point -= static_cast<int64_t>(first);
  while (!digits.empty() && digits.back() == '0' && static_cast<int64_t>(digits.size()) > point) {
    digits.pop_back();
  }
  if (digits.empty()) {
    out.value = Quantity();
    return out;
  }
  const int64_t decimals = static_cast<int64_t>(digits.size()) - point;
  if (decimals > kDecimals) {
    out.error = ParseError::TooManyDecimals;
    return out;
  }
  // The units: the digits followed by (8 - decimals) zeros.
  const int64_t length = static_cast<int64_t>(digits.size()) + (kDecimals - decimals);
  if (length > 28) {  // kMaxUnits has 27 digits
    out.error = ParseError::OutOfRange;
    return out;
  }
  Units units = 0;
  for (char c : digits) units = units * 10 + (c - '0');
  for (int64_t k = decimals; k < kDecimals; ++k) units *= 10;
  // The whole part stays within 64 bits, as a share count always did.
  const Units limit = negative ? static_cast<Units>(std::numeric_limits<int64_t>::max()) * kUnitsPerShare +
                                     kUnitsPerShare * 2 - 1
                               : kMaxUnits;
  if (units > limit) {
    out.error = ParseError::OutOfRange;
    return out;
  }
  out.value = FromUnits(negative ? -units : units);
  return out;
}

std::optional<Quantity> Quantity::FromDouble(double v) {
  if (!std::isfinite(v) || std::fabs(v) >= 9.2e18) return std::nullopt;
  if (v == std::trunc(v)) return Quantity(static_cast<int64_t>(v));
  // Below 2^26 shares doubles lie closer than 10^-8, so a count of units
  // whose double is `v` is the only decimal of 8 places that reads as `v`:
  // the one the text below would find.
  if (std::fabs(v) < kDistinctBelow) {
    const auto units = static_cast<Units>(std::llround(v * static_cast<double>(kUnitsPerShare)));
    if (static_cast<double>(units) / static_cast<double>(kUnitsPerShare) == v) return FromUnits(units);
  }
  // The shortest text that reads back as `v` is the decimal it was written
  // from, when that had at most 15 significant digits.
  char buf[64];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  if (ec != std::errc()) return std::nullopt;
  std::string_view text(buf, static_cast<size_t>(end - buf));
  // Beyond the 8th place: rounded there, halves away from zero.
  const size_t dot = text.find('.');
  if (dot != std::string_view::npos && text.size() - dot - 1 > static_cast<size_t>(kDecimals)) {
    const bool up = text[dot + 1 + kDecimals] >= '5';
    auto kept = Parse(text.substr(0, dot + 1 + kDecimals));
    if (!kept.value) return std::nullopt;
    if (up) *kept.value += FromUnits(v < 0 ? -1 : 1);
    return kept.value;
  }
  return Parse(text).value;
}

std::ostream& operator<<(std::ostream& os, const Quantity& q) { return os << q.Text(); }

}  // namespace domain
