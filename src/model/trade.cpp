#include "model/trade.h"

#include "model/limits.h"

namespace model {

platform::Status AddTradeRequest::Validate(const Time& now) const {
  if (Symbol.empty()) return platform::Invalid("empty Symbol string", "symbol");
  if (Shares <= 0) return platform::Invalid("shares must be a positive integer", "shares");
  if (Product < 0 || Product > 3) return platform::Invalid("product must be between 0 and 3", "product");
  if (Price <= 0) return platform::Invalid("price must be a positive number", "price");
  if (CurrencyCode.empty()) return platform::Invalid("currency is required", "currency_code");
  // IsZero looks at the instant, so a zero time shown at any offset counts.
  if (Date.IsZero()) return platform::Invalid("date is required", "date");
  if (Date.After(now)) return platform::Invalid("date cannot be in the future", "date");
  return {};
}

platform::Status AddTradeRequest::CheckLimits() const {
  for (auto [name, text] : {std::pair<const char*, const std::string&>{"symbol", Symbol},
                            {"currency_code", CurrencyCode}}) {
    if (auto st = CheckText(name, text); !st) return st;
  }
  if (auto st = CheckPrice("price", Price); !st) return st;
  for (auto [name, value] : {std::pair<const char*, double>{"shares", Shares.ToDouble()},
                             {"tax_amount", TaxAmount},
                             {"tax_rate", TaxRate},
                             {"net_value", NetValue}}) {
    if (auto st = CheckAmount(name, value); !st) return st;
  }
  // A fractional count is stored as a REAL, which holds about 15 digits:
  // one that would not read back as itself is refused, not rounded.
  if (Type != DividendType && !Shares.IsWhole() && Quantity::FromDouble(Shares.ToDouble()) != Shares) {
    return platform::Invalid("shares has too many digits to store exactly", "shares");
  }
  // A trade date past the range lies in the future, which Validate refuses
  // in its own words.
  if (Date.Wall().year <= kLastYear) {
    if (auto st = CheckDate(Date); !st) return st;
  }
  return CheckDate(PaymentDate);
}

platform::Result<Trade> AddTradeRequest::ToTrade() const {
  if (Type != BuyType && Type != SellType) {
    return platform::Fail("trade type is not buy or sell");
  }
  Trade t;
  t.Symbol = Symbol;
  t.CurrencyCode = CurrencyCode;
  t.Shares = Shares;
  t.Product = static_cast<TradeProduct>(Product);
  t.Type = static_cast<TradeType>(Type);
  t.Price = Price;
  t.Date = Date;
  return t;
}

platform::Result<Dividend> AddTradeRequest::ToDividend() const {
  if (Type != DividendType) return platform::Fail("trade type is not a dividend");
  Dividend d;
  d.Symbol = Symbol;
  d.CurrencyCode = CurrencyCode;
  d.Product = static_cast<TradeProduct>(Product);
  d.Value = Price;
  d.PaymentDate = PaymentDate;
  d.TaxAmount = TaxAmount;
  d.TaxRate = TaxRate;
  d.NetValue = NetValue;
  return d;
}

}  // namespace model
