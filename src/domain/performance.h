// The portfolio's returns over a period, from the stored trades, prices,
// rates and dividends: the cash flows in the base currency and the value at
// every instant the figures need, from one date-ordered sweep.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/account.h"
#include "model/company.h"
#include "model/market.h"
#include "model/trade.h"
#include "platform/error.h"
#include "platform/timetext/time.h"
#include "domain/benchmark.h"
#include "domain/returns.h"
#include "domain/trade_lists.h"

namespace domain {

using platform::timetext::Time;

// A measurement's state at one of its step ends: the sweep, the cash and
// every value it had asked for by then, so that the next measurement of
// the same start and step over the same lists begins there rather than at
// the first trade. Opaque; a measurement keeps one when asked to
// (KeepBefore) and takes one up only where it still holds.
struct PerformanceCheckpoint;

// Everything the figures are made from. Pure data: no store, no clock.
struct PerformanceInput {
  std::string BaseCurrency = "USD";
  std::optional<Time> From;  // none: the first trade's instant
  Time To;
  returns::Step Step = returns::Step::Day;
  std::vector<model::Trade> Trades;  // any order
  // Read instead of Trades when set: a list other readers share.
  std::shared_ptr<const std::vector<model::Trade>> SharedTrades;
  // Read instead of both when not empty: one list a symbol, in the order
  // one list of them would have.
  std::vector<TradeGroup> Groups;
  // The trades of whichever of the three is read, in place.
  TradeRefs AllTrades() const;
  bool NoTrades() const;
  std::vector<model::StoredPrice> Prices;
  // Read instead of Prices when set: a list other readers share.
  std::shared_ptr<const std::vector<model::StoredPrice>> SharedPrices;
  const std::vector<model::StoredPrice>& PriceList() const { return SharedPrices ? *SharedPrices : Prices; }
  std::vector<model::ExchangeRate> Rates;
  std::vector<model::Company> Companies;
  std::vector<model::Dividend> Dividends;
  std::vector<model::Split> Splits;
  // Trades and dividends name their account; without accounts every one
  // counts as in an account that does not track cash.
  std::vector<model::Account> Accounts;
  std::vector<model::CashEntry> Cash;  // any order
  // The symbol the returns are set against; empty: none.
  std::string BenchmarkSymbol;
  // Names the lists other than the trades (prices, rates, companies,
  // dividends, splits, accounts, cash): equal tokens promise equal lists.
  // Without one, nothing is kept or taken up.
  std::shared_ptr<const void> ListsToken;
  // With Groups and a token: keep the state at the last step end before
  // this instant (the rows after it are the ones likely to change next).
  std::optional<Time> KeepBefore;
  // Taken up when the trades up to its instant, the start, the step, the
  // base currency and the lists are what it was kept from; the figures are
  // the same to the bit either way.
  std::shared_ptr<const PerformanceCheckpoint> Resume;
};

struct PerformanceReport {
  std::string BaseCurrency;
  std::optional<Time> From;  // none when there are no trades and none was asked for
  Time To;
  // No trades: no figures and no series.
  returns::Performance Figures;
  // Symbols whose price and currency codes whose rate a figure needed and
  // did not find, each in byte order.
  std::vector<std::string> MissingPrices;
  std::vector<std::string> MissingRates;
  // The reply keys of figures dropped as not finite (DropNonFinite); only a
  // report with such a figure names them.
  std::vector<std::string> NotFinite;
  // Only when the input names a benchmark.
  std::optional<BenchmarkReport> Benchmark;
  // What to hand the next measurement as Resume; null when none was kept.
  std::shared_ptr<const PerformanceCheckpoint> Checkpoint;
  bool Resumed = false;  // whether the input's Resume was taken up

};

// The earliest trade's instant; none without trades.
std::optional<Time> FirstTradeDate(const std::vector<model::Trade>& trades);
std::optional<Time> FirstTradeDate(const TradeRefs& trades);

// The figures over [From, To]. Money moves in and out with the trades: a
// buy brings in price x shares + fee, a sale takes out price x shares - fee,
// a dividend takes out its net value, each converted at its own date; when
// From is after the first trade, the holdings' value at From is brought in
// then. The value at an instant is the sum of shares held x price x rate
// there, by the price and rate lookups of MarketData; shares held come from
// the holdings fold, splits included.
//
// That is the rule of an account that does not track cash; its interest
// is taken out too, its fees and taxes brought in. An account that tracks
// cash adds its cash (cash.h) to the value, and only its deposits (in) and
// withdrawals (out) are flows: a buy inside it is neither gain nor loss,
// its fee is a loss, interest a gain. The portfolio sums the accounts'
// values and flows; without From it starts at its first trade or cash
// entry. A flow that cannot be
// converted leaves the three figures (and the series' index) unknown. A
// benchmark, when named, is measured over the report's window beside its
// series (MeasureBenchmark). Without From and with no
// trade by To, the report is that of no trades. Fails with a text for a 400
// when From is after To.
[[nodiscard]] platform::Result<PerformanceReport> MeasurePerformance(const PerformanceInput& in);

}  // namespace domain
