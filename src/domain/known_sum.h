// A sum of figures that may be unknown: once any part is unknown, so is
// the sum, rather than a total that quietly leaves a part out.
#pragma once

#include <optional>

namespace domain {

inline void AddKnown(std::optional<double>& sum, const std::optional<double>& part) {
  if (sum && part) {
    *sum += *part;
  } else {
    sum.reset();
  }
}

}  // namespace domain
