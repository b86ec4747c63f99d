#include "model/limits.h"

#include <cmath>
#include <string>

namespace model {

platform::Status CheckText(std::string_view name, std::string_view value) {
  if (value.size() > kMaxTextBytes) return platform::Fail(std::string(name) + " is too long");
  return {};
}

platform::Status CheckAmount(std::string_view name, double value) {
  if (!std::isfinite(value) || std::fabs(value) >= kMaxAmount) {
    return platform::Fail(std::string(name) + " is out of range");
  }
  return {};
}

platform::Status CheckPrice(std::string_view name, double value) {
  if (auto st = CheckAmount(name, value); !st) return st;
  if (value > 0 && value < kMinPrice) return platform::Fail(std::string(name) + " is out of range");
  return {};
}

platform::Status CheckYear(int64_t year) {
  if (year < kFirstYear || year > kLastYear) return platform::Fail("date out of range");
  return {};
}

platform::Status CheckDate(const platform::timetext::Time& t) {
  if (t.IsZero()) return {};
  return CheckYear(t.Wall().year);
}

}  // namespace model
