// Bounds on what one request may store, so that no stored figure can later
// break a rebuild or a list (an infinite cost basis cannot be encoded).
#pragma once

#include <cstddef>
#include <string_view>

#include "platform/error.h"

namespace model {

// Longest text (symbol, code, name, category) taken, in bytes.
inline constexpr size_t kMaxTextBytes = 256;
// Every price, rate, fee, value and share count must be finite and of
// magnitude below this.
inline constexpr double kMaxAmount = 1e12;

// Fails with "<name> is too long" when `value` holds more than kMaxTextBytes.
[[nodiscard]] platform::Status CheckText(std::string_view name, std::string_view value);

// Fails with "<name> is out of range" when `value` is not finite or its
// magnitude is kMaxAmount or more.
[[nodiscard]] platform::Status CheckAmount(std::string_view name, double value);

}  // namespace model
