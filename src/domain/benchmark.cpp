/*
 * Checks that a benchmark symbol belongs to a company, and measures its price growth over a
 * window. The measurement narrows prices, trades and splits to the one symbol, builds a MarketData
 * from them, and fixes the start price once. One lambda then gives the growth for both the final
 * return and each point of the series.
 */
#include "domain/benchmark.h"

#include <algorithm>
#include <utility>

#include "domain/market_data.h"
#include "platform/quote.h"

namespace domain {

using platform::timetext::Time;

platform::Status CheckBenchmark(const std::vector<model::Company>& companies, std::string_view symbol) {
  const bool known = std::any_of(companies.begin(), companies.end(),
                                 [&](const model::Company& c) { return c.Symbol == symbol; });
  if (!known) return platform::UnknownReference("company with symbol " + platform::Quote(symbol), "benchmark");
  return {};
}

BenchmarkReport MeasureBenchmark(std::string symbol, const std::optional<Time>& from, const Time& to,
                           std::string_view base, const std::vector<model::StoredPrice>& prices,
                           const std::vector<model::ExchangeRate>& rates,
                           const std::vector<model::Trade>& trades, const std::vector<model::Company>& companies,
                           const std::vector<model::Split>& splits,
                           const std::vector<returns::SeriesPoint>& series) {
  BenchmarkReport b;
  // The parameter is moved from here, so the code below reads b.Symbol.
  b.Symbol = std::move(symbol);
  if (!from) return b;
  // Only the symbol's own observations: the lookups need no others.
  std::vector<model::StoredPrice> own;
  for (const auto& p : prices) {
    if (p.Symbol == b.Symbol) own.push_back(p);
  }
  std::vector<model::Trade> traded;
  for (const auto& t : trades) {
    if (t.Symbol == b.Symbol) traded.push_back(t);
  }
  // Trades at the same instant are ordered by ID, which makes the order independent of the
  // input's.
  std::sort(traded.begin(), traded.end(), [](const model::Trade& x, const model::Trade& y) {
    const auto c = x.Date.CompareInstant(y.Date);
    return c != 0 ? c < 0 : x.ID < y.ID;
  });
  std::vector<model::Split> split;
  for (const auto& s : splits) {
    if (s.Symbol == b.Symbol) split.push_back(s);
  }
  const MarketData md = MarketData::Build(std::string(base), own, rates, traded,
                                          PositionCurrencies(companies, traded), split);

  const auto start = md.PriceAt(b.Symbol, *from);
  // A start price of zero counts as not covered, since growth divides by it.
  const bool covered = start && start->Price > 0;
  if (!covered) b.MissingPrices.push_back(b.Symbol);
  // The symbol's price at `at` against the start's, both in the terms of `at`.
  auto growthAt = [&](const Time& at) -> std::optional<double> {
    if (!covered) return std::nullopt;
    const auto price = md.PriceAt(b.Symbol, at);
    if (!price) return std::nullopt;
    // With a start price of 100 and a 2-for-1 split since, the start is 50 in the terms of `at`; a
    // price of 60 then gives 1.2, a return of 20 and an index of 120.
    return price->Price / md.InTermsOf(b.Symbol, start->Price, *from, at);
  };
  if (const auto end = growthAt(to)) b.ReturnPercent = (*end - 1) * 100;
  b.Series.reserve(series.size());
  for (const returns::SeriesPoint& p : series) {
    const auto growth = growthAt(p.date);
    // The point is kept even when the growth is unknown, so the series matches the portfolio's
    // date for date.
    b.Series.push_back(BenchmarkPoint{p.date, growth ? std::optional(*growth * 100) : std::nullopt,
                                      p.timeWeightedIndex});
  }
  return b;
}

}  // namespace domain
