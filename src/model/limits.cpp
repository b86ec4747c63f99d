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

}  // namespace model
