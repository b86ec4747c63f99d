// Trade, dividend and position records, their codes, and the trade request.
#pragma once

#include <cstdint>
#include <string>

#include "domain/quantity.h"
#include "platform/error.h"
#include "platform/timetext/time.h"

namespace model {

using domain::Quantity;
using platform::timetext::Time;

// Kind of instrument traded.
enum TradeProduct : int64_t {
  StockTrade = 0,
  OptionCallTrade = 1,
  OptionPutTrade = 2,
  CurrencyTrade = 3,
  BondTrade = 4,
};

// Direction of a trade request; only Buy and Sell are ever stored as trades.
enum TradeType : int64_t {
  BuyType = 0,
  SellType = 1,
  DividendType = 2,
};

// One buy or sell, as stored: the trade's own fields, then its row id (0
// before it is stored) and its fee (0 when it has none). Price and fee are
// in the trade's own currency.
struct Trade {
  std::string Symbol;
  std::string CurrencyCode;
  Quantity Shares;
  TradeProduct Product = StockTrade;
  TradeType Type = BuyType;
  double Price = 0;
  Time Date;
  int64_t ID = 0;
  double Fee = 0;
  int64_t AccountID = 0;  // 0: the default account (or, when changing, the one it has)
};

// One dividend payment.
struct Dividend {
  std::string Symbol;
  std::string CurrencyCode;
  TradeProduct Product = StockTrade;
  double Value = 0;
  Time PaymentDate;
  double TaxAmount = 0;
  double TaxRate = 0;
  double NetValue = 0;
  int64_t AccountID = 0;  // as for Trade
};

// One aggregated holding. When storing, a CompanyID or CurrencyID of 0 is
// resolved by the store from Symbol or CurrencyCode.
struct Position {
  int64_t CompanyID = 0;
  std::string Symbol;
  std::string CurrencyCode;
  int64_t CurrencyID = 0;
  double Weight = 0;
  double CostBasis = 0;
  Quantity Shares;
};

// The request that records a buy, a sell or a dividend.
struct AddTradeRequest {
  std::string Symbol;
  Quantity Shares;
  int64_t Product = 0;
  int64_t Type = 0;
  double Price = 0;
  std::string CurrencyCode;
  Time Date;
  double TaxAmount = 0;
  double TaxRate = 0;
  double NetValue = 0;
  Time PaymentDate;

  // The first failing check decides the message; `now` is the server clock.
  [[nodiscard]] platform::Status Validate(const Time& now) const;
  [[nodiscard]] platform::Status Validate() const { return Validate(Time::Now()); }
  // The size bounds of model/limits.h on every text and figure, checked
  // after Validate: they apply only to what Validate accepts. A fractional
  // count of a buy or sell that its stored form would not hold exactly
  // fails with "shares has too many digits to store exactly".
  [[nodiscard]] platform::Status CheckLimits() const;
  // Type 0 or 1 only; otherwise "trade type is not buy or sell".
  [[nodiscard]] platform::Result<Trade> ToTrade() const;
  // Type 2 only; otherwise "trade type is not a dividend".
  [[nodiscard]] platform::Result<Dividend> ToDividend() const;
};

}  // namespace model
