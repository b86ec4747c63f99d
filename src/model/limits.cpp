/*
 * Checks single values against fixed bounds, returning an empty status on success or an error that
 * carries both a message and the field's name.
 */
#include "model/limits.h"

#include <cmath>
#include <string>

namespace model {

platform::Status CheckText(std::string_view name, std::string_view value) {
  // Counts bytes, not characters: 128 two-byte UTF-8 letters already fill the limit.
  if (value.size() > kMaxTextBytes) return platform::Invalid(std::string(name) + " is too long", std::string(name));
  return {};
}

platform::Status CheckAmount(std::string_view name, double value) {
  // The isfinite test is needed for NaN, which compares false with everything and would pass the
  // magnitude test.
  if (!std::isfinite(value) || std::fabs(value) >= kMaxAmount) {
    return platform::Invalid(std::string(name) + " is out of range", std::string(name));
  }
  return {};
}

platform::Status CheckPrice(std::string_view name, double value) {
  if (auto st = CheckAmount(name, value); !st) return st;
  // For example, 5e-10 fails while 1e-9 and 0 pass.
  if (value > 0 && value < kMinPrice) return platform::Invalid(std::string(name) + " is out of range", std::string(name));
  return {};
}

platform::Status CheckYear(int64_t year) {
  if (year < kFirstYear || year > kLastYear) return platform::Invalid("date out of range", "date");
  return {};
}

platform::Status CheckDate(const platform::timetext::Time& t) {
  if (t.IsZero()) return {};
  return CheckYear(t.Wall().year);
}

}  // namespace model
