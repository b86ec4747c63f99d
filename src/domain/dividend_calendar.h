// Dividends by month: those received, and those to come, forecast from
// the payments of the trailing 12 months. Pure: no store, no clock.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "domain/trade_lists.h"
#include "model/market.h"
#include "model/trade.h"
#include "platform/timetext/time.h"

namespace domain {

using platform::timetext::Time;

struct CalendarInput {
  std::string BaseCurrency = "USD";
  Time From;       // its calendar month (at its own offset) is the first forecast month
  int Months = 12;
  std::vector<model::Trade> Trades;  // any order
  std::vector<TradeGroup> Groups;    // read instead of Trades when not empty
  std::vector<model::Dividend> Dividends;
  std::vector<model::ExchangeRate> Rates;
  std::vector<model::Split> Splits;
};

// "YYYY-MM"; amounts in the base currency, converted at the payment's
// date; unknown when a rate is missing.
struct MonthIncome {
  std::string Month;
  std::optional<double> Gross, Tax, Net;
};

struct ForecastPayment {
  std::string Month;
  std::string Symbol;
  std::optional<double> Net;
};

struct DividendCalendar {
  std::vector<MonthIncome> Received;       // each of the Months months before From's, in order
  std::vector<ForecastPayment> Forecast;   // by month, then symbol
  std::optional<double> ForecastTotal;
  std::vector<std::string> MissingRates;
};

// The forecast repeats each payment of the 12 months before From's month
// every year after it within the Months months from From's, scaled by the
// shares held at From over those held on the payment's date (in today's
// terms across splits), for symbols still held at From.
DividendCalendar BuildDividendCalendar(const CalendarInput& in);

}  // namespace domain
