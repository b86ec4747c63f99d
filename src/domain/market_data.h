// Prices and exchange rates at a date: the lookups every valuation uses.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <functional>
#include <unordered_map>
#include <vector>

#include "model/company.h"
#include "model/market.h"
#include "domain/trade_lists.h"
#include "platform/timetext/time.h"

namespace domain {

using platform::timetext::Time;

// A price as found at some date: the observed value and when it was observed.
struct PriceQuote {
  double Price = 0;
  Time Date;
};

// The currency of each symbol's position: its company's currency, or for
// a symbol without a company the currency of its first trade in date order
// (`trades` must be in date order, each symbol's at least).
std::unordered_map<std::string, std::string> PositionCurrencies(
    const std::vector<model::Company>& companies, const std::vector<model::Trade>& trades);
std::unordered_map<std::string, std::string> PositionCurrencies(const std::vector<model::Company>& companies,
                                                                const TradeRefs& trades);

// Price and rate observations, looked up by date. Filled first, then read;
// reading from several threads at once is safe once filling is done.
class MarketData {
 public:
  // `base` is the base currency, whose rate is always 1 (stored rates for
  // it are ignored).
  MarketData(std::string base, const std::vector<model::ExchangeRate>& rates);
  // Moves keep the series where they are; a copy would not (see lastSeries_).
  MarketData(MarketData&&) = default;
  MarketData& operator=(MarketData&&) = default;
  MarketData(const MarketData&) = delete;
  MarketData& operator=(const MarketData&) = delete;

  // Builds the usual observations: the stored prices, and every trade at
  // its own instant and price. A trade in another currency than its
  // symbol's position is converted through the base currency at its date,
  // and is no observation when that cannot be done. `currencies` as
  // PositionCurrencies gives them.
  static MarketData Build(std::string base, const std::vector<model::StoredPrice>& prices,
                          const std::vector<model::ExchangeRate>& rates,
                          const std::vector<model::Trade>& trades,
                          const std::unordered_map<std::string, std::string>& currencies,
                          const std::vector<model::Split>& splits = {});
  static MarketData Build(std::string base, const std::vector<model::StoredPrice>& prices,
                          const std::vector<model::ExchangeRate>& rates, const TradeRefs& trades,
                          const std::unordered_map<std::string, std::string>& currencies,
                          const std::vector<model::Split>& splits = {});

  // As Build over `groups` (each one symbol's trades in date order), for
  // lookups after `after` alone: of the points on or before it, only those
  // such a lookup can find are added, each symbol's latest stored price and
  // latest trade that converts, and every company price.
  static MarketData BuildAfter(std::string base, const std::vector<model::StoredPrice>& prices,
                               const std::vector<model::ExchangeRate>& rates, const std::vector<TradeGroup>& groups,
                               const std::unordered_map<std::string, std::string>& currencies,
                               const std::vector<model::Split>& splits, const Time& after);
  // A split of `symbol` at `date`: a price observed before it and looked up
  // at or after it is in pre-split terms, and is taken x from / to.
  void AddSplit(const model::Split& split);

  // Adds one price observation of `symbol` in its position's currency.
  // `stored` marks a stored price, which wins over a trade at the same
  // instant; among equals the one added last wins.
  void AddPrice(std::string_view symbol, double price, const Time& date, bool stored);
  // Adds the price entered with the company of `symbol`, dated when it was
  // entered. It ranks below every stored price: it counts only at dates on
  // or before which no stored price exists, and there against the trades
  // by date.
  void AddCompanyPrice(std::string_view symbol, double price, const Time& date);

  // Price at a date: the latest stored price or trade dated on or before
  // `at` (the company's price as AddCompanyPrice says), in the terms of
  // `at` (adjusted for the splits between the two); std::nullopt when there
  // is none.
  std::optional<PriceQuote> PriceAt(std::string_view symbol, const Time& at) const;

  // A price of `symbol` observed at `observed`, read in the terms of `at`:
  // x from / to of every split after the one and on or before the other.
  double InTermsOf(std::string_view symbol, double price, const Time& observed, const Time& at) const;

  // Rate at a date, in base-currency units per unit of `code`: 1 for the
  // base currency; else the latest rate dated on or before `at`, failing
  // that the earliest after it; std::nullopt when `code` has no rate at all.
  std::optional<double> RateAt(std::string_view code, const Time& at) const;

  // `amount` of `from` in units of `to`, converted through the base
  // currency at `at`; std::nullopt when either rate is unknown.
  std::optional<double> Convert(double amount, std::string_view from, std::string_view to,
                                const Time& at) const;

  const std::string& Base() const { return base_; }

 private:
  struct Point {
    int64_t seconds = 0;
    int32_t nanos = 0;
    int32_t offset = 0;  // the date's, as it was given
    double value = 0;
    int rank = 0;  // 0 trade, 1 stored: stored sorts last among equal instants
    Time date() const { return Time::FromUnix(seconds, nanos, offset); }
  };
  using Series = std::vector<Point>;
  // The latest point on or before the instants asked, found by moving on
  // from the last one while they do not go back (searched when they do).
  struct SeriesCursor {
    const Series* series = nullptr;
    size_t after = 0;  // the first point after the last instant asked
    const Point* At(const Time& at);
  };

 public:
  // One symbol's price lookups, for a sweep through time: PriceAt with a
  // cursor gives what PriceAt gives, without naming the symbol again and
  // without a search while the instants do not go back.
  class PriceCursor {
    friend class MarketData;
    SeriesCursor prices_, company_;
    const Time* firstStored_ = nullptr;
    const std::vector<model::Split>* splits_ = nullptr;
  };
  // The same for one currency's rate.
  class RateCursor {
    friend class MarketData;
    bool base_ = false;
    SeriesCursor rates_;
  };
  // The cursors point into this market data: it must outlive them, filled.
  PriceCursor PriceCursorOf(std::string_view symbol) const;
  RateCursor RateCursorOf(std::string_view code) const;
  std::optional<PriceQuote> PriceAt(PriceCursor& cursor, const Time& at) const;
  std::optional<double> RateAt(RateCursor& cursor, const Time& at) const;

 private:
  static double inTermsOf(const std::vector<model::Split>* splits, double price, const Time& observed,
                          const Time& at);
  // Looks texts up by view, so a lookup builds no string.
  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  using SeriesMap = std::unordered_map<std::string, Series, TextHash, std::equal_to<>>;
  template <class Trades>
  static MarketData build(std::string base, const std::vector<model::StoredPrice>& prices,
                          const std::vector<model::ExchangeRate>& rates, const Trades& trades,
                          const std::unordered_map<std::string, std::string>& currencies,
                          const std::vector<model::Split>& splits);
  // The price a trade adds as an observation, in its position's currency;
  // none when it cannot be converted.
  std::optional<double> tradePrice(const model::Trade& t,
                                   const std::unordered_map<std::string, std::string>& currencies) const;
  static void insertSorted(Series& series, Point p);
  // Puts the points in the order one insertSorted each would have: a build
  // appends them all (deferSort_) and sorts each series once (endBuild).
  static void sortSeries(Series& series);
  void endBuild();
  void add(Series& series, Point p) { deferSort_ ? series.push_back(std::move(p)) : insertSorted(series, std::move(p)); }
  static const Point* atOrBefore(const Series& series, const Time& at);

  std::string base_;
  SeriesMap prices_;
  SeriesMap companyPrices_;
  std::unordered_map<std::string, Time, TextHash, std::equal_to<>> firstStored_;  // earliest stored price
  std::unordered_map<std::string, std::vector<model::Split>, TextHash, std::equal_to<>> splits_;  // by date
  SeriesMap rates_;
  // The series AddPrice wrote last: trades come grouped by symbol.
  std::string lastSymbol_;
  Series* lastSeries_ = nullptr;
  bool deferSort_ = false;  // while a build adds its points
};

}  // namespace domain
