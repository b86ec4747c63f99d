/*
 * Answers what a symbol cost and what a currency was worth at an instant, from series of points
 * sorted by time. The build functions load rates and splits first, because trade prices are
 * converted while they are added, then append prices unsorted and sort them once in endBuild,
 * which must run before any price lookup. A lookup takes the latest point on or before the instant
 * and restates a price for the splits since it was observed. Cursors give the same answers as
 * lookups by name, but remember their place for callers that walk through dates.
 */
#include "domain/market_data.h"

#include <algorithm>
#include <utility>

namespace domain {
namespace {

// Whole seconds decide, and nanoseconds only between equal seconds. Equal instants are not
// earlier, which the searches below rely on to include a point dated exactly at the instant asked
// for.
bool earlier(int64_t s1, int32_t n1, int64_t s2, int32_t n2) {
  return s1 != s2 ? s1 < s2 : n1 < n2;
}

template <class Trades>
std::unordered_map<std::string, std::string> positionCurrencies(const std::vector<model::Company>& companies,
                                                                const Trades& trades) {
  std::unordered_map<std::string, std::string> out;
  // Companies go in first and try_emplace keeps what is there, so a company's currency wins over
  // its trades' codes, and among trades the first in the list wins.
  for (const model::Company& c : companies) out.try_emplace(c.Symbol, c.CurrencyCode);
  for (const auto& item : trades) {
    const model::Trade& t = TradeOf(item);
    out.try_emplace(t.Symbol, t.CurrencyCode);  // first wins
  }
  return out;
}

}  // namespace

std::unordered_map<std::string, std::string> PositionCurrencies(
    const std::vector<model::Company>& companies, const std::vector<model::Trade>& trades) {
  return positionCurrencies(companies, trades);
}

std::unordered_map<std::string, std::string> PositionCurrencies(const std::vector<model::Company>& companies,
                                                                const TradeRefs& trades) {
  return positionCurrencies(companies, trades);
}

MarketData::MarketData(std::string base, const std::vector<model::ExchangeRate>& rates)
    : base_(std::move(base)) {
  for (const model::ExchangeRate& r : rates) {
    // The base currency is worth 1 by definition and RateAt answers so itself; stored rates for it
    // would not be read.
    if (r.Code == base_) continue;
    // Rates are sorted on insertion rather than deferred, since tradePrice already looks them up
    // during the build.
    insertSorted(rates_[r.Code], Point{r.Date.Unix(), r.Date.Nanosecond(), r.Date.Offset(), r.Rate, 1});
  }
}

MarketData MarketData::Build(std::string base, const std::vector<model::StoredPrice>& prices,
                             const std::vector<model::ExchangeRate>& rates,
                             const std::vector<model::Trade>& trades,
                             const std::unordered_map<std::string, std::string>& currencies,
                             const std::vector<model::Split>& splits) {
  return build(std::move(base), prices, rates, trades, currencies, splits);
}

MarketData MarketData::Build(std::string base, const std::vector<model::StoredPrice>& prices,
                             const std::vector<model::ExchangeRate>& rates, const TradeRefs& trades,
                             const std::unordered_map<std::string, std::string>& currencies,
                             const std::vector<model::Split>& splits) {
  return build(std::move(base), prices, rates, trades, currencies, splits);
}

// Shared by both public Build forms; TradeOf gives the trade behind either kind of list item.
template <class Trades>
MarketData MarketData::build(std::string base, const std::vector<model::StoredPrice>& prices,
                             const std::vector<model::ExchangeRate>& rates, const Trades& trades,
                             const std::unordered_map<std::string, std::string>& currencies,
                             const std::vector<model::Split>& splits) {
  MarketData md(std::move(base), rates);
  for (const model::Split& s : splits) md.AddSplit(s);
  // From here prices are added without keeping order, until endBuild sorts each series once
  // instead of searching at every insertion.
  md.deferSort_ = true;
  for (const auto& item : trades) {
    const model::Trade& t = TradeOf(item);
    // A trade whose currency cannot be converted at its date adds no price, rather than one in the
    // wrong currency.
    if (auto price = md.tradePrice(t, currencies)) md.AddPrice(t.Symbol, *price, t.Date, false);
  }
  for (const model::StoredPrice& p : prices) {
    // Company prices go to a series of their own, because PriceAt lets them count only under
    // conditions.
    if (p.FromCompany) {
      md.AddCompanyPrice(p.Symbol, p.Price, p.Date);
    } else {
      md.AddPrice(p.Symbol, p.Price, p.Date, true);
    }
  }
  md.endBuild();
  return md;
}

namespace {

// Order of points in a series: by instant, then by rank. Stored prices have rank 1 and trade
// prices 0, so at the same instant the stored one sorts last and is the one a lookup finds.
bool pointBefore(int64_t s1, int32_t n1, int r1, int64_t s2, int32_t n2, int r2) {
  if (s1 != s2 || n1 != n2) return earlier(s1, n1, s2, n2);
  return r1 < r2;
}

}  // namespace

// The trade's price in its symbol's position currency. It is returned as it is when the codes
// match or the symbol has no listed currency, and is empty when a rate is missing.
std::optional<double> MarketData::tradePrice(const model::Trade& t,
                                             const std::unordered_map<std::string, std::string>& currencies) const {
  auto currency = currencies.find(t.Symbol);
  if (currency == currencies.end() || currency->second == t.CurrencyCode) return t.Price;
  return Convert(t.Price, t.CurrencyCode, currency->second, t.Date);
}

// A smaller build for lookups later than `after`: of the prices up to that instant only those that
// can still be the latest are kept. Lookups before it would miss points that Build has.
MarketData MarketData::BuildAfter(std::string base, const std::vector<model::StoredPrice>& prices,
                                  const std::vector<model::ExchangeRate>& rates,
                                  const std::vector<TradeGroup>& groups,
                                  const std::unordered_map<std::string, std::string>& currencies,
                                  const std::vector<model::Split>& splits, const Time& after) {
  MarketData md(std::move(base), rates);
  for (const model::Split& s : splits) md.AddSplit(s);
  md.deferSort_ = true;
  // The trades in the order Build adds them; of those up to `after`, the
  // last that converts: a later one at the same instant would win, an
  // earlier instant loses to it.
  for (const TradeGroup& g : groups) {
    // The binary search needs each group in date order; `first` is the group's first trade later
    // than `after`.
    const auto first = std::partition_point(g->begin(), g->end(), [&](const model::Trade& t) { return !t.Date.After(after); });
    // Walks back past trades that cannot be converted, since Build would have left those out too
    // and an older one would then be the latest.
    for (auto it = first; it != g->begin();) {
      --it;
      if (auto price = md.tradePrice(*it, currencies)) {
        md.AddPrice(it->Symbol, *price, it->Date, false);
        break;
      }
    }
    for (auto it = first; it != g->end(); ++it) {
      if (auto price = md.tradePrice(*it, currencies)) md.AddPrice(it->Symbol, *price, it->Date, false);
    }
  }
  // Of the stored prices up to `after`, each symbol's latest (the one
  // added last among equal instants). The earliest stored price, which
  // decides whether a company price counts, is then on or before `after`
  // in both builds, so every lookup after it reads the same.
  std::unordered_map<std::string_view, const model::StoredPrice*> latest;
  for (const model::StoredPrice& p : prices) {
    if (p.FromCompany) {
      // Company prices are all kept, whatever their date.
      md.AddCompanyPrice(p.Symbol, p.Price, p.Date);
      continue;
    }
    if (p.Date.After(after)) {
      md.AddPrice(p.Symbol, p.Price, p.Date, true);
    } else if (auto [l, fresh] = latest.try_emplace(p.Symbol, &p); !fresh && !p.Date.Before(l->second->Date)) {
      l->second = &p;
    }
  }
  // These come after newer points have been appended; the sort in endBuild puts them in their
  // place.
  for (const auto& [symbol, p] : latest) md.AddPrice(symbol, p->Price, p->Date, true);
  md.endBuild();
  return md;
}

void MarketData::insertSorted(Series& series, Point p) {
  // Mostly appended in order already; the search keeps equal keys in
  // insertion order, so the one added last is found first from the right.
  auto pos = std::upper_bound(series.begin(), series.end(), p, [](const Point& a, const Point& b) {
    return pointBefore(a.seconds, a.nanos, a.rank, b.seconds, b.nanos, b.rank);
  });
  series.insert(pos, std::move(p));
}

void MarketData::endBuild() {
  deferSort_ = false;
  for (auto& [symbol, series] : prices_) sortSeries(series);
  for (auto& [symbol, series] : companyPrices_) sortSeries(series);
}

void MarketData::sortSeries(Series& series) {
  const auto before = [](const Point& a, const Point& b) {
    return pointBefore(a.seconds, a.nanos, a.rank, b.seconds, b.nanos, b.rank);
  };
  // Usually two runs in order (the trades, then the stored prices): one
  // merge; equal points keep the order they were added in either way.
  const auto descent = std::is_sorted_until(series.begin(), series.end(), before);
  if (descent == series.end()) return;
  if (std::is_sorted(descent, series.end(), before)) {
    std::inplace_merge(series.begin(), descent, series.end(), before);
  } else {
    std::stable_sort(series.begin(), series.end(), before);
  }
}

// Needs a sorted series. Returns null when it is empty or starts after `at`; otherwise the last of
// several points at the same instant, so the higher rank, then the one added later.
const MarketData::Point* MarketData::atOrBefore(const Series& series, const Time& at) {
  const int64_t s = at.Unix();
  const int32_t n = at.Nanosecond();
  // The first point after `at`; the one before it is the latest on or before.
  auto after = std::upper_bound(series.begin(), series.end(), 0, [&](int, const Point& p) {
    return earlier(s, n, p.seconds, p.nanos);
  });
  return after == series.begin() ? nullptr : &*(after - 1);
}

void MarketData::AddPrice(std::string_view symbol, double price, const Time& date, bool stored) {
  // Prices tend to come in runs of one symbol, so the last series is remembered and the map is
  // searched only when the symbol changes.
  if (lastSeries_ == nullptr || lastSymbol_ != symbol) {
    auto it = prices_.find(symbol);
    if (it == prices_.end()) it = prices_.emplace(std::string(symbol), Series{}).first;
    lastSeries_ = &it->second;  // nodes of an unordered_map stay put
    lastSymbol_.assign(symbol);
  }
  add(*lastSeries_, Point{date.Unix(), date.Nanosecond(), date.Offset(), price, stored ? 1 : 0});
  if (stored) {
    // Keeps the earliest stored date per symbol, in whatever order prices arrive. Trade prices and
    // company prices do not touch it, and PriceAt depends on that.
    auto [first, fresh] = firstStored_.try_emplace(std::string(symbol), date);
    if (!fresh && date.Before(first->second)) first->second = date;
  }
}

void MarketData::AddCompanyPrice(std::string_view symbol, double price, const Time& date) {
  auto it = companyPrices_.find(symbol);
  if (it == companyPrices_.end()) it = companyPrices_.emplace(std::string(symbol), Series{}).first;
  add(it->second, Point{date.Unix(), date.Nanosecond(), date.Offset(), price, 1});
}

void MarketData::AddSplit(const model::Split& split) {
  // Such a ratio would make inTermsOf divide by zero or turn a price to zero or negative, so the
  // split is ignored.
  if (split.From <= 0 || split.To <= 0) return;
  auto& list = splits_[split.Symbol];
  // Keeps the list in date order, with splits of the same instant in the order they were added.
  auto pos = std::upper_bound(list.begin(), list.end(), split, [](const model::Split& a, const model::Split& b) {
    return a.Date.Before(b.Date);
  });
  list.insert(pos, split);
}

std::optional<PriceQuote> MarketData::PriceAt(std::string_view symbol, const Time& at) const {
  const Point* p = nullptr;
  if (auto it = prices_.find(symbol); it != prices_.end()) p = atOrBefore(it->second, at);
  if (auto it = companyPrices_.find(symbol); it != companyPrices_.end()) {
    const auto first = firstStored_.find(symbol);
    const bool storedBefore = first != firstStored_.end() && !first->second.After(at);
    // A company price counts only while the symbol has no stored price on or before `at`, and then
    // only if it is strictly later than the trade price found. At the same instant the trade price
    // stays.
    if (const Point* c = atOrBefore(it->second, at);
        c != nullptr && !storedBefore && (p == nullptr || earlier(p->seconds, p->nanos, c->seconds, c->nanos))) {
      p = c;
    }
  }
  if (p == nullptr) return std::nullopt;
  const Time observed = p->date();
  // The quote carries the date the price was observed, not `at`, so a caller can judge its age.
  return PriceQuote{InTermsOf(symbol, p->value, observed, at), observed};
}

double MarketData::InTermsOf(std::string_view symbol, double price, const Time& observed, const Time& at) const {
  if (splits_.empty()) return price;
  const auto s = splits_.find(symbol);
  return inTermsOf(s != splits_.end() ? &s->second : nullptr, price, observed, at);
}

double MarketData::inTermsOf(const std::vector<model::Split>* splits, double price, const Time& observed,
                             const Time& at) {
  if (splits == nullptr) return price;
  for (const model::Split& split : *splits) {
    // Applies splits after the observation and up to `at` inclusive; a price observed at the
    // split's own instant is taken as post-split already. With From 1 and To 2, a price of 100
    // from the day before reads 50 afterwards, and two such splits make it 25.
    if (observed.Before(split.Date) && !split.Date.After(at)) {
      price = price * static_cast<double>(split.From) / static_cast<double>(split.To);
    }
  }
  return price;
}

// `after` is the number of points on or before the last instant asked for. Later instants step on
// from there, so a walk in date order passes each point once; going back costs one binary search.
const MarketData::Point* MarketData::SeriesCursor::At(const Time& at) {
  if (series == nullptr) return nullptr;
  const Series& points = *series;
  const int64_t s = at.Unix();
  const int32_t n = at.Nanosecond();
  // Only an instant before the last point passed needs the search. One that falls between that
  // point and the next leaves the position as it is.
  if (after > 0 && earlier(s, n, points[after - 1].seconds, points[after - 1].nanos)) {
    const auto it = std::upper_bound(points.begin(), points.end(), 0, [&](int, const Point& p) {
      return earlier(s, n, p.seconds, p.nanos);
    });
    after = static_cast<size_t>(it - points.begin());
  } else {
    while (after < points.size() && !earlier(s, n, points[after].seconds, points[after].nanos)) ++after;
  }
  return after == 0 ? nullptr : &points[after - 1];
}

// The cursor points into this object's maps, so it must not outlive it. Parts the symbol lacks are
// not set, and PriceAt skips them.
MarketData::PriceCursor MarketData::PriceCursorOf(std::string_view symbol) const {
  PriceCursor c;
  if (auto it = prices_.find(symbol); it != prices_.end()) c.prices_.series = &it->second;
  if (auto it = companyPrices_.find(symbol); it != companyPrices_.end()) c.company_.series = &it->second;
  if (auto it = firstStored_.find(symbol); it != firstStored_.end()) c.firstStored_ = &it->second;
  if (auto it = splits_.find(symbol); it != splits_.end()) c.splits_ = &it->second;
  return c;
}

MarketData::RateCursor MarketData::RateCursorOf(std::string_view code) const {
  RateCursor c;
  c.base_ = code == base_;
  // An empty series counts as none, which lets RateAt call front() without checking again.
  if (auto it = rates_.find(code); it != rates_.end() && !it->second.empty()) c.rates_.series = &it->second;
  return c;
}

// As PriceAt and RateAt by name, step for step.
std::optional<PriceQuote> MarketData::PriceAt(PriceCursor& c, const Time& at) const {
  const Point* p = c.prices_.At(at);
  if (c.company_.series != nullptr) {
    const bool storedBefore = c.firstStored_ != nullptr && !c.firstStored_->After(at);
    if (const Point* company = c.company_.At(at);
        company != nullptr && !storedBefore &&
        (p == nullptr || earlier(p->seconds, p->nanos, company->seconds, company->nanos))) {
      p = company;
    }
  }
  if (p == nullptr) return std::nullopt;
  const Time observed = p->date();
  return PriceQuote{inTermsOf(c.splits_, p->value, observed, at), observed};
}

std::optional<double> MarketData::RateAt(RateCursor& c, const Time& at) const {
  if (c.base_) return 1.0;
  if (c.rates_.series == nullptr) return std::nullopt;
  const Point* p = c.rates_.At(at);
  // Before the first known rate the earliest one is used, so a currency with at least one rate has
  // an answer at every instant.
  return p != nullptr ? p->value : c.rates_.series->front().value;
}

std::optional<double> MarketData::RateAt(std::string_view code, const Time& at) const {
  if (code == base_) return 1.0;
  auto it = rates_.find(code);
  if (it == rates_.end() || it->second.empty()) return std::nullopt;
  const Point* p = atOrBefore(it->second, at);
  return p != nullptr ? p->value : it->second.front().value;
}

std::optional<double> MarketData::Convert(double amount, std::string_view from, std::string_view to,
                                          const Time& at) const {
  // Equal codes need no rate, so an amount in a currency without rates still converts to itself.
  if (from == to) return amount;
  auto fromRate = RateAt(from, at);
  auto toRate = RateAt(to, at);
  if (!fromRate || !toRate) return std::nullopt;
  // A rate is the worth of one unit in the base currency: 10 at a rate of 1.5 into a currency at
  // 0.5 make 15 in base and 30 in the target.
  return amount * *fromRate / *toRate;
}

}  // namespace domain
