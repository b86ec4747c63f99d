// One calendar year as its owner files it: the sales that closed shares,
// short and long term, the dividends and the fees, all in the base
// currency, each converted at its own date. Pure: no store, no clock.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "domain/cost_method.h"
#include "domain/quantity.h"
#include "model/company.h"
#include "model/market.h"
#include "model/trade.h"
#include "platform/timetext/time.h"

namespace domain {

using platform::timetext::Time;

struct YearInput {
  std::string BaseCurrency = "USD";
  CostMethod Method = CostMethod::Average;
  int Year = 0;  // a trade or dividend falls in the year its own wall clock reads
  std::vector<model::Trade> Trades;  // any order
  std::vector<model::ExchangeRate> Rates;
  std::vector<model::Company> Companies;
  std::vector<model::Dividend> Dividends;
  std::vector<model::Split> Splits;
};

// A sale, or the short or long part of one. Proceeds, Cost, Fees and Gain
// are in the position's currency, GainBase in the base currency.
struct YearSale {
  std::string Symbol;
  std::string CurrencyCode;
  Time Date;
  Quantity Shares;
  double Proceeds = 0;
  double Cost = 0;
  double Fees = 0;
  double Gain = 0;
  std::optional<double> GainBase;
  std::optional<double> HoldingDays;
  bool Long = false;
};

struct SymbolIncome {
  std::string Symbol;
  std::optional<double> Gross, Tax, Net;
};

// A sum is unknown (nullopt) when a part of it could not be converted; the
// currency is then named in MissingRates.
struct YearReport {
  int Year = 0;
  std::string BaseCurrency;
  CostMethod Method = CostMethod::Average;
  std::optional<double> ShortTerm, LongTerm, Total;
  std::vector<YearSale> Sales;  // date order, a split sale's long part first
  std::optional<double> DividendsGross, DividendsTax, DividendsNet;
  std::vector<SymbolIncome> DividendsBySymbol;  // byte order
  std::optional<double> Fees;  // of every trade in the year
  std::vector<std::string> MissingRates;
};

// Gains by `Method`; each sale's term from the FIFO lots whatever the method:
// long when every share sold was held more than 365 days, short when none
// was, else split by shares into a long and a short part (under the average
// method each part takes its share of the average gain).
YearReport ReportYear(YearInput in);

}  // namespace domain
