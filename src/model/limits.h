// Bounds on what one request may store, so that no stored figure can later
// break a rebuild or a list (an infinite cost basis cannot be encoded).
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/error.h"
#include "platform/timetext/time.h"

namespace model {

// Longest text (symbol, code, name, category) taken, in bytes.
inline constexpr size_t kMaxTextBytes = 256;
// Every price, rate, fee, value and share count must be finite and of
// magnitude below this.
inline constexpr double kMaxAmount = 1e12;
// A positive price or rate must be at least this: a smaller one turns a
// value or a return into infinity.
inline constexpr double kMinPrice = 1e-9;
// The years a stored date may fall in; a date far away would make a
// series over it reach millions of points.
inline constexpr int64_t kFirstYear = 1900;
inline constexpr int64_t kLastYear = 2199;

// Fails with "<name> is too long" when `value` holds more than kMaxTextBytes.
[[nodiscard]] platform::Status CheckText(std::string_view name, std::string_view value);

// Fails with "<name> is out of range" when `value` is not finite or its
// magnitude is kMaxAmount or more.
[[nodiscard]] platform::Status CheckAmount(std::string_view name, double value);

// Fails with "<name> is out of range" as CheckAmount does, and when `value`
// is positive but below kMinPrice. Zero and below are left to the caller's
// own "must be positive" rule.
[[nodiscard]] platform::Status CheckPrice(std::string_view name, double value);

// Fails with "date out of range" when the date of `t` as written lies before
// 1900-01-01 or after 2199-12-31. The zero time, which stands for a date not
// given, passes.
[[nodiscard]] platform::Status CheckDate(const platform::timetext::Time& t);
// The same for a year alone.
[[nodiscard]] platform::Status CheckYear(int64_t year);

}  // namespace model
