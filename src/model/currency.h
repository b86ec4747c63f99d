// Currency records.
#pragma once

#include <cstdint>
#include <string>

#include "model/limits.h"

namespace model {

// A stored currency.
struct Currency {
  int64_t ID = 0;
  std::string Code;
  std::string Name;
};

// The request to store a currency (JSON keys "code", "name").
struct CurrencyInput {
  std::string Code;
  std::string Name;

  // The size bounds of model/limits.h on both texts.
  [[nodiscard]] platform::Status CheckLimits() const {
    if (auto st = CheckText("code", Code); !st) return st;
    return CheckText("name", Name);
  }
};

}  // namespace model
