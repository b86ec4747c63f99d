// Company records.
#pragma once

#include <cstdint>
#include <string>

#include "model/limits.h"

namespace model {

// A stored company, read together with its currency row.
struct Company {
  int64_t ID = 0;
  std::string Symbol;
  int64_t SharesOutstanding = 0;
  double Price = 0;
  int64_t CurrencyID = 0;
  std::string CurrencyCode;
};

// The request to store a company. A CurrencyID of 0 means "resolve the
// currency from CurrencyCode".
struct CompanyInput {
  std::string Symbol;
  int64_t SharesOutstanding = 0;
  double Price = 0;
  int64_t CurrencyID = 0;
  std::string CurrencyCode;

  // The size bounds of model/limits.h on the texts and figures.
  [[nodiscard]] platform::Status CheckLimits() const {
    if (auto st = CheckText("symbol", Symbol); !st) return st;
    if (auto st = CheckText("currency_code", CurrencyCode); !st) return st;
    if (auto st = CheckAmount("shares_outstanding", static_cast<double>(SharesOutstanding)); !st) return st;
    return CheckPrice("price", Price);
  }
};

}  // namespace model
