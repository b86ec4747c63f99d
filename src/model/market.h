// Dated market observations: share prices and exchange rates, and the
// trades as the valuation reads them.
#pragma once

#include <cstdint>
#include <string>

#include "model/trade.h"
#include "platform/timetext/time.h"

namespace model {

// One stored price of a symbol, in its company's currency.
struct StoredPrice {
  int64_t ID = 0;
  std::string Symbol;
  double Price = 0;
  Time Date;
};

// One stored exchange rate: one unit of Code is worth Rate units of the
// base currency.
struct ExchangeRate {
  int64_t ID = 0;
  std::string Code;
  double Rate = 0;
  Time Date;
};

// A stored buy or sell with its id and fee (0 when it has none); price and
// fee are in the trade's own currency.
struct FeeTrade {
  int64_t ID = 0;
  std::string Symbol;
  std::string CurrencyCode;
  int64_t Shares = 0;
  TradeType Type = BuyType;
  double Price = 0;
  Time Date;
  double Fee = 0;
};

}  // namespace model
