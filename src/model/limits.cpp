#include "model/limits.h"

#include <cmath>
#include <string>

namespace model {

platform::Status CheckText(std::string_view name, std::string_view value) {
  if (value.size() > kMaxTextBytes) return platform::Invalid(std::string(name) + " is too long", std::string(name));
  return {};
}

platform::Status CheckAmount(std::string_view name, double value) {
  if (!std::isfinite(value) || std::fabs(value) >= kMaxAmount) {
    return platform::Invalid(std::string(name) + " is out of range", std::string(name));
  }
  return {};
}

}  // namespace model
