// A number of shares, exact to 8 decimal places: sums of quantities never
// drift, and a holding sold down to nothing is exactly zero.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

namespace domain {

class Quantity {
 public:
  // Counts of 10^-8 shares. Wide enough for every whole share count a
  // 64-bit integer holds, and for sums of many of them.
  __extension__ typedef __int128 Units;
  static constexpr int kDecimals = 8;
  static constexpr int64_t kUnitsPerShare = 100'000'000;

  constexpr Quantity() = default;
  // Whole shares; implicit, so that a share count reads as a quantity.
  constexpr Quantity(int64_t shares) : units_(static_cast<Units>(shares) * kUnitsPerShare) {}  // NOLINT
  static constexpr Quantity FromUnits(Units units) {
    Quantity q;
    q.units_ = units;
    return q;
  }

  constexpr Units units() const { return units_; }
  constexpr bool IsWhole() const { return units_ % kUnitsPerShare == 0; }
  // The whole share count, when the quantity is whole and fits 64 bits.
  std::optional<int64_t> AsWhole() const;
  // The nearest double, for figures that multiply by a price.
  double ToDouble() const;
  // The shortest decimal text: "10", "-3", "2.5", "0.33333333".
  std::string Text() const;

  constexpr Quantity operator-() const { return FromUnits(-units_); }
  constexpr Quantity operator+(Quantity o) const { return FromUnits(units_ + o.units_); }
  constexpr Quantity operator-(Quantity o) const { return FromUnits(units_ - o.units_); }
  constexpr Quantity& operator+=(Quantity o) {
    units_ += o.units_;
    return *this;
  }
  constexpr Quantity& operator-=(Quantity o) {
    units_ -= o.units_;
    return *this;
  }
  constexpr bool operator==(const Quantity&) const = default;
  constexpr std::strong_ordering operator<=>(const Quantity& o) const { return units_ <=> o.units_; }
  constexpr Quantity Abs() const { return units_ < 0 ? -*this : *this; }
  constexpr int Sign() const { return units_ > 0 ? 1 : units_ < 0 ? -1 : 0; }

  // This quantity times to / from, rounded to 8 decimal places (halves away
  // from zero). `from` and `to` are positive.
  Quantity Scaled(int64_t to, int64_t from) const;
  // this / whole as a double share of it, for costs taken pro rata.
  double FractionOf(Quantity whole) const;

  // Why a decimal text is no quantity.
  enum class ParseError { NotANumber, TooManyDecimals, OutOfRange };
  // Reads a decimal number: an optional sign, digits with an optional
  // fraction, and an optional exponent ("2.5", "1e3", "-0.25", "1.0").
  // More than 8 decimal places (after the exponent is applied; trailing
  // zeros do not count) is TooManyDecimals; a whole part beyond 64 bits is
  // OutOfRange.
  struct Parsed;
  static Parsed Parse(std::string_view text);
  // The stored form of a fractional count: the nearest quantity to `v`
  // (exact for every double written from a quantity of up to 15 digits);
  // none when `v` is not finite or beyond the 64-bit whole range.
  static std::optional<Quantity> FromDouble(double v);

 private:
  Units units_ = 0;
};

struct Quantity::Parsed {
  std::optional<Quantity> value;
  ParseError error = ParseError::NotANumber;  // when there is no value
};

std::ostream& operator<<(std::ostream& os, const Quantity& q);

}  // namespace domain
