// Dated market observations: share prices and exchange rates.
#pragma once

#include <cstdint>
#include <string>

#include "model/trade.h"
#include "platform/error.h"
#include "platform/timetext/time.h"

namespace model {

// One stored price of a symbol, in its company's currency. FromCompany
// marks the price entered with the company, which ranks below every dated
// price and trade.
struct StoredPrice {
  int64_t ID = 0;
  std::string Symbol;
  double Price = 0;
  Time Date;
  bool FromCompany = false;
};

// One stored exchange rate: one unit of Code is worth Rate units of the
// base currency.
struct ExchangeRate {
  int64_t ID = 0;
  std::string Code;
  double Rate = 0;
  Time Date;
};

// A stock split of Symbol at Date: every From old shares become To new ones
// (10-for-1 is From 1, To 10; a reverse 1-for-10 is From 10, To 1).
struct Split {
  int64_t ID = 0;
  std::string Symbol;
  Time Date;
  int64_t From = 1;
  int64_t To = 1;

  // A symbol within the text limit, a date not after `now`, and two
  // different positive integers: "symbol is required", "date is required",
  // "date cannot be in the future", "from and to must be positive
  // integers", "from and to must differ".
  [[nodiscard]] platform::Status Validate(const Time& now) const;
};

}  // namespace model
