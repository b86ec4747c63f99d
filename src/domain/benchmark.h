// A benchmark beside the returns: one symbol's price return over the same
// window, and both it and the portfolio as indices that start at 100.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/company.h"
#include "model/market.h"
#include "model/trade.h"
#include "platform/error.h"
#include "platform/timetext/time.h"
#include "domain/returns.h"

namespace domain {

struct BenchmarkPoint {
  platform::timetext::Time date;        // a date of the portfolio's series
  std::optional<double> index;           // the benchmark's price against its start, x 100
  std::optional<double> portfolioIndex;  // the portfolio's time-weighted index
};

struct BenchmarkReport {
  std::string Symbol;
  // The price return in the symbol's own currency; none when its prices do
  // not reach back to the window's start.
  std::optional<double> ReturnPercent;
  std::vector<BenchmarkPoint> Series;
  // The symbol, when its prices do not cover the window.
  std::vector<std::string> MissingPrices;
};

// Fails with 400 "company with symbol %q not found" when no company has
// `symbol`: a benchmark is priced like any other company.
[[nodiscard]] platform::Status CheckBenchmark(const std::vector<model::Company>& companies,
                                              std::string_view symbol);

// The benchmark `symbol` over [from, to] beside `series` (the portfolio's,
// whose points give the dates and the portfolio's index). Prices as the
// valuation reads them: the latest stored price or trade of the symbol on
// or before each date, splits applied. The return and every index stay
// unknown, and the symbol is named missing, when no price is dated on or
// before `from`. Without `from` (no window) there is no return and no
// series, and nothing is missing.
BenchmarkReport MeasureBenchmark(std::string symbol, const std::optional<platform::timetext::Time>& from,
                           const platform::timetext::Time& to, std::string_view base,
                           const std::vector<model::StoredPrice>& prices,
                           const std::vector<model::ExchangeRate>& rates,
                           const std::vector<model::Trade>& trades, const std::vector<model::Company>& companies,
                           const std::vector<model::Split>& splits,
                           const std::vector<returns::SeriesPoint>& series);

}  // namespace domain
