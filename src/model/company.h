// Company records.
#pragma once

#include <cstdint>
#include <string>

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
};

}  // namespace model
