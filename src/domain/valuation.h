// The valuation fold: positions, gains and income in one base currency,
// from the trades with their fees, the prices, the rates, the companies
// and the dividends. Pure: no database, no clock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <memory>
#include <vector>

#include <functional>
#include <map>

#include "model/account.h"
#include "model/company.h"
#include "model/market.h"
#include "model/trade.h"
#include "platform/timetext/time.h"
#include "domain/cost_method.h"
#include "domain/holdings.h"
#include "domain/quantity.h"
#include "domain/trade_lists.h"

namespace domain {

using platform::timetext::Time;

// What a valuation over groups folded for each symbol, for the next one to
// take up (see ValuationInput::Folds).
struct SymbolFolds;

struct ValuationInput {
  std::string BaseCurrency = "USD";
  CostMethod Method = CostMethod::Average;
  Time Date;  // the valuation instant: later trades and dividends are left out
  std::vector<model::Trade> Trades;  // any order; fastest grouped by symbol, each in date order
  // Taken instead of Trades when set: a list other readers share, read as
  // it is (copied only when some of it lies after Date or out of order).
  std::shared_ptr<const std::vector<model::Trade>> SharedTrades;
  // Taken instead of both when not empty: the trades as one group a symbol,
  // in the order a whole read lists them. Each symbol is then folded on its
  // own, and with Folds (the Folds of an earlier valuation over the same
  // rates, splits, companies, base currency and method) a symbol whose
  // group and trades up to Date are the same is not folded again. Without
  // WantSales only; with it the groups are read as one list.
  std::vector<TradeGroup> Groups;
  std::shared_ptr<const SymbolFolds> Folds;
  std::vector<model::StoredPrice> Prices;
  std::vector<model::ExchangeRate> Rates;
  std::vector<model::Company> Companies;
  std::vector<model::Dividend> Dividends;
  std::vector<model::Split> Splits;
  // What the caller needs: without positions no price is looked up (the
  // position values are left unknown and Missing.Prices empty); without
  // sales none is listed. Either saves work on large lists.
  bool WantPositions = true;
  bool WantSales = true;
  // The accounts (by name) and their cash entries. Without accounts there
  // are no account figures, and the cash totals stay 0.
  std::vector<model::Account> Accounts;
  std::vector<model::CashEntry> Cash;
};

// One symbol's holding at the valuation date. Amounts without "Base" are in
// the position's currency, the others in the base currency. A figure that
// cannot be known (no price, no rate) is std::nullopt.
struct ValuedPosition {
  std::string Symbol;
  std::string CurrencyCode;
  Quantity Shares;
  std::optional<double> AverageCost;  // none when flat
  std::optional<double> CostBasis;
  std::optional<double> Price;
  std::optional<Time> PriceDate;
  std::optional<double> MarketValue;
  std::optional<double> UnrealizedGain;
  std::optional<double> UnrealizedGainPercent;  // none when the cost basis is not positive
  std::optional<double> RealizedGain;
  std::optional<double> Dividends;  // net values
  std::optional<double> Fees;
  std::optional<double> Rate;  // of the position's currency at the valuation date
  std::optional<double> CostBasisBase;
  std::optional<double> MarketValueBase;
  std::optional<double> UnrealizedGainBase;
  std::optional<double> RealizedGainBase;
  std::optional<double> DividendsBase;
  std::optional<double> Weight;  // percent of the open positions' value; 0 when flat
};

// Sums of the known base-currency figures; positions whose figure is
// unknown are left out of that sum.
struct ValuationTotals {
  double CostBasis = 0;
  double MarketValue = 0;
  double UnrealizedGain = 0;
  double RealizedGain = 0;
  double Dividends = 0;
  double Fees = 0;
  // The cash of the accounts that track it; none when a balance cannot be
  // converted (its currency is among the missing rates).
  std::optional<double> Cash = 0.0;
  double Interest = 0;      // cash entries of type interest
  double AccountCosts = 0;  // cash entries of type fee or tax
  std::optional<double> NetWorth = 0.0;  // MarketValue + Cash
  // UnrealizedGain + RealizedGain + Dividends + Interest - AccountCosts
  double TotalReturn = 0;
};

// One account at the valuation date, in the base currency but for Cash.
struct AccountValue {
  std::string Name;
  std::string CurrencyCode;
  bool TracksCash = false;
  std::map<std::string, double, std::less<>> Cash;  // per currency; empty without tracking
  std::optional<double> CashBase;      // none without tracking or without a rate
  double MarketValueBase = 0;          // of its positions whose value is known
  std::optional<double> NetWorthBase;  // MarketValueBase + CashBase (+ 0 without tracking)
};

struct Valuation {
  std::string BaseCurrency;
  CostMethod Method = CostMethod::Average;
  Time Date;
  std::vector<ValuedPosition> Positions;  // byte order of the symbol
  ValuationTotals Totals;
  std::vector<std::string> MissingPrices;  // symbols, byte order
  std::vector<std::string> MissingRates;   // currency codes, byte order
  std::vector<RealizedSale> Sales;         // date order
  std::vector<AccountValue> Accounts;      // as the input lists them
  std::shared_ptr<const SymbolFolds> Folds;  // over groups only
};

// Folds each symbol's trades in date order (instant, then id) up to the
// valuation date through the holdings fold (see holdings.h): a buy adds
// price x shares + fee to the cost; a sale brings price x shares - fee and
// realizes that minus the cost of the shares sold: their average cost, or
// under FIFO the earliest lots first. A sale while flat or short opens a
// short; a buy against it covers it. A trade closing more than is held
// closes all of it and opens the rest on the other side, its fee split by
// shares. Splits up to the valuation date apply at their instants. Costs
// and realized gains convert to the base currency at each trade's date,
// market value at the valuation date, dividends at their payment date.
// Interest, fees and taxes convert at their dates, cash balances at the
// valuation date (see cash.h for what moves them).
// Takes the input by value: callers done with it move it in.
Valuation Value(ValuationInput in);

}  // namespace domain
