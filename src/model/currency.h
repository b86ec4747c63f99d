// Currency records.
#pragma once

#include <cstdint>
#include <string>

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
};

}  // namespace model
