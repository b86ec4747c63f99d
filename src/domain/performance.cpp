#include "domain/performance.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <set>
#include <span>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "domain/cash.h"
#include "domain/holdings.h"
#include "domain/market_data.h"

namespace domain {

// The values a measurement asked for, in the order asked (a value not
// known is a false `known` and a 0).
struct ValueAnswers {
  std::vector<double> values;
  std::vector<bool> known;
  size_t size() const { return values.size(); }
  std::optional<double> at(size_t i) const { return known[i] ? std::optional<double>(values[i]) : std::nullopt; }
  void push_back(std::optional<double> v) {
    values.push_back(v.value_or(0));
    known.push_back(v.has_value());
  }
  void append(const ValueAnswers& other) {
    values.insert(values.end(), other.values.begin(), other.values.end());
    known.insert(known.end(), other.known.begin(), other.known.end());
  }
};

struct PerformanceCheckpoint {
  // What it was measured from.
  std::string base;
  Time from;
  returns::Step step = returns::Step::Day;
  std::shared_ptr<const void> lists;
  std::unordered_map<std::string, TradeGroup> groups;  // by symbol
  // The step end it was kept at, and the symbols traded by then in the
  // order the sweep met them (the order its sums were taken in).
  Time at;
  std::vector<std::string> active;
  // Every value asked for up to `at`, the last one at `at`.
  std::shared_ptr<const ValueAnswers> answers;
  // The sweep at `at`.
  std::shared_ptr<const Holdings> holdings;
  struct Symbol {
    double contribution = 0;
    bool known = true;
  };
  std::unordered_map<std::string, Symbol> symbols;
  double sum = 0, compensation = 0;
  int64_t unknown = 0, held = 0;
  std::set<std::string> missingPrices, missingRates;
  // The cash at `at`.
  size_t cashApplied = 0;
  CashByCurrency cashTotals;
  // The flows up to `at` (the opening one first), whether one of them was
  // not known, and the codes one could not be converted from.
  std::shared_ptr<const std::vector<returns::Flow>> flows;
  bool flowsUnknown = false;
  std::set<std::string> flowRates;
};

namespace {

bool atOrBefore(const Time& a, const Time& b) { return !a.After(b); }

// The trades' indices by instant, equal instants in list order.
std::vector<uint32_t> dateOrder(const TradeRefs& trades) {
  struct Key {
    int64_t seconds;
    int32_t nanos;
    uint32_t index;
  };
  std::vector<Key> keys;
  keys.reserve(trades.size());
  for (size_t i = 0; i < trades.size(); ++i) {
    keys.push_back(Key{trades[i]->Date.Unix(), trades[i]->Date.Nanosecond(), static_cast<uint32_t>(i)});
  }
  const auto earlier = [](const Key& a, const Key& b) {
    if (a.seconds != b.seconds) return a.seconds < b.seconds;
    if (a.nanos != b.nanos) return a.nanos < b.nanos;
    return a.index < b.index;
  };
  if (!std::is_sorted(keys.begin(), keys.end(), earlier)) std::sort(keys.begin(), keys.end(), earlier);
  std::vector<uint32_t> order;
  order.reserve(keys.size());
  for (const Key& k : keys) order.push_back(k.index);
  return order;
}

// Whether every group holds the trades of one symbol (an empty one none).
bool oneSymbolEach(const std::vector<TradeGroup>& groups) {
  if (groups.empty()) return false;
  for (const TradeGroup& g : groups) {
    for (const model::Trade& t : *g) {
      if (t.Symbol != g->front().Symbol) return false;
    }
  }
  return true;
}

// The portfolio's value as the instants go by: each symbol's share of it is
// worked out again only when its shares, its price or its currency's rate
// change, so a sweep over every trade instant costs one lookup per change
// rather than one per held symbol per instant.
class ValueSweep {
 public:
  // `order` lists the indices of `trades` in date order. With `resume`,
  // the sweep starts where it was kept, after every change dated up to its
  // instant, which the caller vouches are the ones of these lists.
  ValueSweep(const PerformanceInput& in, const TradeRefs& trades, const std::vector<uint32_t>& order,
             const MarketData& md, const std::unordered_map<std::string, std::string>& currencies,
             bool oneSymbolAGroup, const PerformanceCheckpoint* resume)
      : in_(in),
        trades_(trades),
        md_(md),
        holdings_(resume ? std::make_unique<Holdings>(*resume->holdings, HoldingsOptions{.currencies = &currencies})
                         : std::make_unique<Holdings>(HoldingsOptions{.currencies = &currencies}, in.Splits)) {
    auto symbolOf = [&](const std::string& symbol) {
      if (auto it = index_.find(symbol); it != index_.end()) return it->second;
      Holding h;
      h.symbol = symbol;
      auto c = currencies.find(symbol);
      h.currency = c != currencies.end() ? c->second : in.BaseCurrency;
      h.book = &holdings_->BookOf(symbol);
      if (resume) {
        if (auto kept = resume->symbols.find(symbol); kept != resume->symbols.end()) {
          h.contribution = kept->second.contribution;
          h.known = kept->second.known;
        }
      }
      h.price = md.PriceCursorOf(symbol);
      h.rate = md.RateCursorOf(h.currency);
      byCurrency_[h.currency].push_back(symbols_.size());
      symbols_.push_back(std::move(h));
      index_.emplace(symbol, symbols_.size() - 1);
      return symbols_.size() - 1;
    };
    // In the order the trades first name them; a group at a time when each
    // holds one symbol's trades (the trades are the groups one after the
    // other), which names them in the same order.
    std::vector<uint32_t> symbolOfTrade;
    symbolOfTrade.reserve(trades.size());
    if (oneSymbolAGroup) {
      for (const TradeGroup& g : in.Groups) {
        if (g->empty()) continue;
        symbolOfTrade.insert(symbolOfTrade.end(), g->size(), static_cast<uint32_t>(symbolOf(g->front().Symbol)));
      }
    } else {
      for (const model::Trade* t : trades) symbolOfTrade.push_back(static_cast<uint32_t>(symbolOf(t->Symbol)));
    }
    if (resume) {
      sum_ = resume->sum;
      compensation_ = resume->compensation;
      unknown_ = resume->unknown;
      held_ = resume->held;
      missingPrices = resume->missingPrices;
      missingRates = resume->missingRates;
    }
    // The changes still to come: after the kept instant, up to To.
    const auto pending = [&](const Time& at) { return (!resume || at.After(resume->at)) && atOrBefore(at, in.To); };
    std::vector<Event> others;  // prices and rates: a few thousand at most
    const std::vector<model::StoredPrice>& prices = in.PriceList();
    for (size_t i = 0; i < prices.size(); ++i) {
      if (!pending(prices[i].Date)) continue;
      // A symbol never traded is never held.
      const auto it = index_.find(prices[i].Symbol);
      if (it == index_.end()) continue;
      others.push_back(Event{static_cast<uint32_t>(i), static_cast<uint32_t>(it->second), Kind::Price});
    }
    for (size_t i = 0; i < in.Rates.size(); ++i) {
      if (!pending(in.Rates[i].Date) || !byCurrency_.contains(in.Rates[i].Code)) continue;
      others.push_back(Event{static_cast<uint32_t>(i), 0, Kind::Rate});
    }
    // A split changes the shares and the terms of earlier prices at once;
    // the value it leaves is looked up again then.
    for (size_t i = 0; i < in.Splits.size(); ++i) {
      const auto it = index_.find(in.Splits[i].Symbol);
      if (it == index_.end() || !pending(in.Splits[i].Date)) continue;
      others.push_back(Event{static_cast<uint32_t>(i), static_cast<uint32_t>(it->second), Kind::Split});
    }
    // The order among equal instants does not matter: every change is
    // valued by the lookups at its instant, which see all of that instant.
    const auto earlier = [this](const Event& a, const Event& b) { return atOf(a).Before(atOf(b)); };
    std::stable_sort(others.begin(), others.end(), earlier);
    // The trades, already in date order, merged with the rest as they go.
    events_.reserve(order.size() + others.size());
    size_t o = 0;
    for (const uint32_t i : order) {
      const model::Trade& t = *trades[i];
      if (!atOrBefore(t.Date, in.To)) break;
      for (; o < others.size() && atOf(others[o]).Before(t.Date); ++o) events_.push_back(others[o]);
      events_.push_back(Event{i, symbolOfTrade[i], Kind::Trade});
    }
    events_.insert(events_.end(), others.begin() + static_cast<std::ptrdiff_t>(o), others.end());
  }

  // Applies every change dated on or before `t`; instants must not go back.
  void AdvanceTo(const Time& t) {
    for (; next_ < events_.size() && atOrBefore(atOf(events_[next_]), t); ++next_) apply(events_[next_]);
  }
  // Applies the changes dated before `t`, then values what is held at `t`.
  void OpenAt(const Time& t) {
    for (; next_ < events_.size() && atOf(events_[next_]).Before(t); ++next_) apply(events_[next_]);
    for (size_t s = 0; s < symbols_.size(); ++s) revalue(s, t);
  }

  // The value after the changes applied so far; none while a held symbol
  // lacks a price or a rate.
  std::optional<double> Value() const {
    if (unknown_ > 0) return std::nullopt;
    if (held_ == 0) return 0.0;  // exactly: no rounding dust from the running sum
    return sum_ + compensation_;
  }

  // The sweep as it stands, into `cp`.
  void Save(PerformanceCheckpoint& cp) const {
    cp.holdings = std::make_shared<const Holdings>(*holdings_, HoldingsOptions{});
    cp.symbols.clear();
    for (const Holding& h : symbols_) cp.symbols[h.symbol] = {h.contribution, h.known};
    cp.sum = sum_;
    cp.compensation = compensation_;
    cp.unknown = unknown_;
    cp.held = held_;
    cp.missingPrices = missingPrices;
    cp.missingRates = missingRates;
  }

  std::set<std::string> missingPrices, missingRates;

 private:
  enum class Kind : uint8_t { Trade, Price, Rate, Split };
  // One change; its instant is that of the row it names (a million trades
  // make a million events: they hold no copy of it).
  struct Event {
    uint32_t index;   // into the input's trades, prices, rates or splits
    uint32_t symbol;  // into symbols_, for trades, prices and splits
    Kind kind;
  };
  const Time& atOf(const Event& e) const {
    switch (e.kind) {
      case Kind::Trade:
        return trades_[e.index]->Date;
      case Kind::Price:
        return in_.PriceList()[e.index].Date;
      case Kind::Rate:
        return in_.Rates[e.index].Date;
      case Kind::Split:
        break;
    }
    return in_.Splits[e.index].Date;
  }
  struct Holding {
    std::string symbol;
    std::string currency;
    Book* book = nullptr;  // in holdings_
    // Its lookups: the sweep's instants never go back.
    MarketData::PriceCursor price;
    MarketData::RateCursor rate;
    double contribution = 0;
    bool known = true;
  };

  void apply(const Event& e) {
    const Time& at = atOf(e);
    switch (e.kind) {
      case Kind::Trade: {
        const model::Trade& t = *trades_[e.index];
        Holding& h = symbols_[e.symbol];
        const bool wasHeld = h.book->shares.Sign() != 0;
        holdings_->Apply(*h.book, h.symbol, t);
        held_ += (h.book->shares.Sign() != 0 ? 1 : 0) - (wasHeld ? 1 : 0);
        revalue(e.symbol, at);
        break;
      }
      case Kind::Split: {
        Holding& h = symbols_[e.symbol];
        const bool wasHeld = h.book->shares.Sign() != 0;
        holdings_->SplitsUpTo(*h.book, h.symbol, at);
        held_ += (h.book->shares.Sign() != 0 ? 1 : 0) - (wasHeld ? 1 : 0);
        revalue(e.symbol, at);
        break;
      }
      case Kind::Price:
        revalue(e.symbol, at);
        break;
      case Kind::Rate:
        for (size_t s : byCurrency_[in_.Rates[e.index].Code]) revalue(s, at);
        break;
    }
  }

  void revalue(size_t s, const Time& at) {
    Holding& h = symbols_[s];
    double value = 0;
    bool known = true;
    if (h.book->shares.Sign() != 0) {
      const auto price = md_.PriceAt(h.price, at);
      const auto rate = md_.RateAt(h.rate, at);
      if (!price) missingPrices.insert(h.symbol);
      if (!rate) missingRates.insert(h.currency);
      known = price && rate;
      if (known) value = h.book->shares.ToDouble() * price->Price * *rate;
    }
    if (h.known) {
      add(-h.contribution);
    } else {
      --unknown_;
    }
    if (known) {
      add(value);
    } else {
      ++unknown_;
    }
    h.contribution = value;
    h.known = known;
  }

  // Neumaier's compensated sum, so that a long run of changes does not drift.
  void add(double x) {
    const double t = sum_ + x;
    compensation_ += std::abs(sum_) >= std::abs(x) ? (sum_ - t) + x : (x - t) + sum_;
    sum_ = t;
  }

  const PerformanceInput& in_;
  const TradeRefs& trades_;
  const MarketData& md_;
  std::unique_ptr<Holdings> holdings_;  // the shares held as the sweep goes
  std::unordered_map<std::string, size_t> index_;
  std::vector<Holding> symbols_;
  std::unordered_map<std::string, std::vector<size_t>> byCurrency_;
  std::vector<Event> events_;
  size_t next_ = 0;
  double sum_ = 0, compensation_ = 0;
  int64_t unknown_ = 0;
  int64_t held_ = 0;
};

}  // namespace

std::optional<Time> FirstTradeDate(const std::vector<model::Trade>& trades) { return FirstTradeDate(RefsOf(trades)); }

std::optional<Time> FirstTradeDate(const TradeRefs& trades) {
  if (trades.empty()) return std::nullopt;
  // Among trades at one instant the lowest id gives the offset, as every
  // other ordering of trades does; the list may come grouped by symbol.
  return (*std::min_element(trades.begin(), trades.end(),
                            [](const model::Trade* a, const model::Trade* b) {
                              const auto c = a->Date.CompareInstant(b->Date);
                              return c != 0 ? c < 0 : a->ID < b->ID;
                            }))->Date;
}

TradeRefs PerformanceInput::AllTrades() const {
  if (!Groups.empty()) return RefsOf(Groups);
  return RefsOf(SharedTrades ? *SharedTrades : Trades);
}

bool PerformanceInput::NoTrades() const {
  if (!Groups.empty()) {
    return std::all_of(Groups.begin(), Groups.end(), [](const TradeGroup& g) { return g->empty(); });
  }
  return (SharedTrades ? *SharedTrades : Trades).empty();
}

namespace {

// The first trade of each group, in group order.
TradeRefs firstTrades(const std::vector<TradeGroup>& groups) {
  TradeRefs out;
  out.reserve(groups.size());
  for (const TradeGroup& g : groups) {
    if (!g->empty()) out.push_back(&g->front());
  }
  return out;
}

bool sameTrade(const model::Trade& a, const model::Trade& b) {
  return a.ID == b.ID && a.Symbol == b.Symbol && a.CurrencyCode == b.CurrencyCode && a.Shares == b.Shares &&
         a.Product == b.Product && a.Type == b.Type && a.Price == b.Price && a.Date == b.Date && a.Fee == b.Fee &&
         a.AccountID == b.AccountID;
}

bool inDateOrder(const std::vector<model::Trade>& trades) {
  return std::is_sorted(trades.begin(), trades.end(), [](const model::Trade& a, const model::Trade& b) {
    const auto c = a.Date.CompareInstant(b.Date);
    return c != 0 ? c < 0 : a.ID < b.ID;
  });
}

// The indices (into the groups one after the other) of the trades after
// `at`, in the order dateOrder gives them; each group in date order.
std::vector<uint32_t> orderAfter(const std::vector<TradeGroup>& groups, const Time& at) {
  struct Key {
    int64_t seconds;
    int32_t nanos;
    uint32_t index;
  };
  std::vector<Key> keys;
  size_t base = 0;
  for (const TradeGroup& g : groups) {
    const auto first = std::partition_point(g->begin(), g->end(), [&](const model::Trade& t) { return atOrBefore(t.Date, at); });
    for (auto it = first; it != g->end(); ++it) {
      keys.push_back(Key{it->Date.Unix(), it->Date.Nanosecond(), static_cast<uint32_t>(base + (it - g->begin()))});
    }
    base += g->size();
  }
  std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
    if (a.seconds != b.seconds) return a.seconds < b.seconds;
    if (a.nanos != b.nanos) return a.nanos < b.nanos;
    return a.index < b.index;
  });
  std::vector<uint32_t> order;
  order.reserve(keys.size());
  for (const Key& k : keys) order.push_back(k.index);
  return order;
}

bool anyUpTo(const std::vector<model::Trade>& trades, const Time& at) {
  return std::any_of(trades.begin(), trades.end(), [&](const model::Trade& t) { return atOrBefore(t.Date, at); });
}

// Whether the two lists hold the same trades up to `at`, in the same order.
bool sameUpTo(const std::vector<model::Trade>& a, const std::vector<model::Trade>& b, const Time& at) {
  size_t i = 0, j = 0;
  for (;;) {
    while (i < a.size() && !atOrBefore(a[i].Date, at)) ++i;
    while (j < b.size() && !atOrBefore(b[j].Date, at)) ++j;
    if (i == a.size() || j == b.size()) return i == a.size() && j == b.size();
    if (!sameTrade(a[i++], b[j++])) return false;
  }
}

// The symbols of one group each that have a trade up to `at`, in group
// order; none when a symbol has two groups.
std::optional<std::vector<std::string>> activeSymbols(const std::vector<TradeGroup>& groups, const Time& at) {
  std::vector<std::string> active;
  std::unordered_set<std::string_view> seen;
  for (const TradeGroup& g : groups) {
    if (g->empty()) continue;
    if (!seen.insert(g->front().Symbol).second) return std::nullopt;
    if (anyUpTo(*g, at)) active.push_back(g->front().Symbol);
  }
  return active;
}

// Whether `cp` holds for `in` measured from `from`: the same settings and
// lists, and every trade up to its instant as it was.
bool holds(const PerformanceCheckpoint& cp, const PerformanceInput& in, const Time& from) {
  if (cp.base != in.BaseCurrency || !(cp.from == from) || cp.step != in.Step || !in.ListsToken ||
      cp.lists != in.ListsToken || in.Groups.empty() || !cp.at.Before(in.To)) {
    return false;
  }
  size_t matched = 0;
  for (const TradeGroup& g : in.Groups) {
    if (g->empty()) continue;
    const auto old = cp.groups.find(g->front().Symbol);
    // Only lists in date order are taken up: the trades after the instant
    // are found by a search.
    if (old == cp.groups.end()) {
      if (anyUpTo(*g, cp.at) || !inDateOrder(*g)) return false;
      continue;
    }
    ++matched;
    if (old->second != g && (!sameUpTo(*old->second, *g, cp.at) || !inDateOrder(*g))) return false;
  }
  if (matched != cp.groups.size()) {
    // A symbol gone: it must not have been traded by then.
    std::unordered_set<std::string_view> now;
    for (const TradeGroup& g : in.Groups) {
      if (!g->empty()) now.insert(g->front().Symbol);
    }
    for (const auto& [symbol, g] : cp.groups) {
      if (!now.contains(symbol) && anyUpTo(*g, cp.at)) return false;
    }
  }
  const auto active = activeSymbols(in.Groups, cp.at);
  return active && *active == cp.active;
}

platform::Result<PerformanceReport> measure(const PerformanceInput& in, const TradeRefs& trades,
                                            const PerformanceCheckpoint* resume) {
  PerformanceReport report;
  report.BaseCurrency = in.BaseCurrency;
  report.To = in.To;
  report.From = in.From;
  if (report.From && report.From->After(in.To)) return platform::Fail("from must not be after to");
  if (!report.From) {
    // Nothing traded by `to` reads like no trades at all.
    auto first = FirstTradeDate(trades);
    for (const model::CashEntry& e : in.Cash) {
      if (!first || e.Date.Before(*first)) first = e.Date;
    }
    if (!first || first->After(in.To)) return report;
    report.From = first;
  }
  if (trades.empty() && in.Cash.empty()) return report;
  const Time from = *report.From;
  // Kept states are of lists of one symbol each, as groups promise.
  const bool oneSymbolAGroup = oneSymbolEach(in.Groups);
  if (resume && (!oneSymbolAGroup || !holds(*resume, in, from))) resume = nullptr;

  // The step end to keep the state at: the last one before KeepBefore.
  std::optional<Time> keepAt;
  if (in.KeepBefore && in.ListsToken && oneSymbolAGroup) {
    const std::vector<Time> ends = returns::StepEnds(from, in.To, in.Step);
    for (size_t i = 0; i + 1 < ends.size() && ends[i].Before(*in.KeepBefore); ++i) keepAt = ends[i];
  }

  // Taken up, only the trades after the kept instant are gone through: the
  // flows and values before it are kept.
  const std::vector<uint32_t> order = resume ? orderAfter(in.Groups, resume->at) : dateOrder(trades);
  // Each symbol's first trade in list order is its group's first.
  const auto currencies = oneSymbolAGroup ? PositionCurrencies(in.Companies, firstTrades(in.Groups))
                                          : PositionCurrencies(in.Companies, trades);
  // Taken up, every price is looked up after the kept instant.
  const MarketData md = resume ? MarketData::BuildAfter(in.BaseCurrency, in.PriceList(), in.Rates, in.Groups,
                                                        currencies, in.Splits, resume->at)
                               : MarketData::Build(in.BaseCurrency, in.PriceList(), in.Rates, trades, currencies, in.Splits);
  ValueSweep sweep(in, trades, order, md, currencies, oneSymbolAGroup, resume);

  // The flows after the kept ones, when taken up; all of them else.
  std::vector<returns::Flow> flows;
  flows.reserve(order.size() + in.Dividends.size() + in.Cash.size() + 1);
  const std::span<const returns::Flow> keptFlows =
      resume ? std::span<const returns::Flow>(*resume->flows) : std::span<const returns::Flow>();
  // Whether every flow was known, the codes one could not be converted
  // from, and the same for the flows up to keepAt.
  bool flowsKnown = !resume || !resume->flowsUnknown;
  std::set<std::string> flowRates = resume ? resume->flowRates : std::set<std::string>{};
  bool keptKnown = flowsKnown;
  std::set<std::string> keptRates = flowRates;
  auto unknownFlow = [&](const Time& at, const std::string* code) {
    flowsKnown = false;
    if (code) flowRates.insert(*code);
    if (keepAt && atOrBefore(at, *keepAt)) {
      keptKnown = false;
      if (code) keptRates.insert(*code);
    }
  };
  // A flow's amount in the base currency at its instant, through one rate
  // cursor a currency: the trades come in date order, so it moves on with
  // them (the dividends and cash entries after them search where they go
  // back). 0 for one that cannot be converted.
  std::vector<std::pair<std::string_view, MarketData::RateCursor>> rateCursors;
  MarketData::RateCursor baseRate = md.RateCursorOf(in.BaseCurrency);
  auto toBase = [&](double amount, const std::string& code, const Time& at) {
    if (code == in.BaseCurrency) return amount;
    auto it = std::find_if(rateCursors.begin(), rateCursors.end(), [&](const auto& c) { return c.first == code; });
    if (it == rateCursors.end()) it = rateCursors.insert(rateCursors.end(), {code, md.RateCursorOf(code)});
    const auto fromRate = md.RateAt(it->second, at);
    const auto toRate = md.RateAt(baseRate, at);
    if (!fromRate || !toRate) {
      unknownFlow(at, &code);
      return 0.0;
    }
    return amount * *fromRate / *toRate;
  };
  // The flows still to come: those after the kept instant, when taken up.
  const auto pendingFlow = [&](const Time& at) {
    return !at.Before(from) && !at.After(in.To) && (!resume || at.After(resume->at));
  };
  const auto tracked = CashAccounts(in.Accounts);
  CashLedger cash(CashMoves(tracked, in.Cash, trades, in.Dividends));
  if (resume) cash.Resume(resume->cashApplied, resume->cashTotals);

  // The values up to the kept instant are the kept ones; the sweep goes on
  // from there. Asked for more or fewer of them, the checkpoint was wrong
  // about these lists, and the measurement starts again without it.
  const ValueAnswers* replay = resume ? resume->answers.get() : nullptr;
  size_t replayed = 0;
  bool replayWrong = false;
  ValueAnswers asked;  // by this sweep, up to keepAt
  std::shared_ptr<PerformanceCheckpoint> kept;
  auto valueAt = [&](const Time& t, bool before) -> std::optional<double> {
    std::optional<double> value;
    const bool fromReplay = replay && replayed < replay->size();
    if (fromReplay) {
      value = replay->at(replayed++);
      const bool last = replayed == replay->size();
      if (last ? !(t == resume->at) : !atOrBefore(t, resume->at)) replayWrong = true;
    } else {
      if (replay && atOrBefore(t, resume->at)) replayWrong = true;
      if (before) {
        sweep.OpenAt(t);
        cash.AdvanceBefore(t);
      } else {
        sweep.AdvanceTo(t);
        cash.AdvanceTo(t);
      }
      const auto securities = sweep.Value();
      const auto money = cash.ValueIn(md, in.BaseCurrency, t, sweep.missingRates);
      if (securities && money) value = *securities + *money;
      if (keepAt && atOrBefore(t, *keepAt)) asked.push_back(value);
    }
    // The state at keepAt: live, or the taken-up one when it is kept there.
    if (keepAt && !before && t == *keepAt && (!fromReplay || *keepAt == resume->at)) {
      kept = std::make_shared<PerformanceCheckpoint>();
      sweep.Save(*kept);
      kept->cashApplied = cash.Applied();
      kept->cashTotals = cash.Totals();
    }
    return value;
  };
  // What was held before the period opens is brought in at its start (a
  // kept first flow, when taken up).
  if (const auto opening = valueAt(from, true); !opening) {
    unknownFlow(from, nullptr);
  } else if (*opening != 0 && !resume) {
    flows.push_back(returns::Flow{from, *opening, 0});
  }
  // In date order, so that the returns need not sort 100,000 flows again.
  for (const uint32_t i : order) {
    const model::Trade& t = *trades[i];
    if (t.Date.Before(from)) continue;
    if (t.Date.After(in.To)) break;
    if (tracked.contains(t.AccountID)) continue;  // moves cash, not money in or out
    const double gross = t.Price * t.Shares.ToDouble();
    const double fee = t.Fee != 0 ? toBase(t.Fee, t.CurrencyCode, t.Date) : 0;
    if (t.Type == model::BuyType) {
      flows.push_back(returns::Flow{t.Date, toBase(gross + t.Fee, t.CurrencyCode, t.Date), 0, fee});
    } else {
      flows.push_back(returns::Flow{t.Date, 0, toBase(gross - t.Fee, t.CurrencyCode, t.Date), fee});
    }
  }
  std::vector<returns::Flow> paid;
  for (const model::Dividend& d : in.Dividends) {
    if (!pendingFlow(d.PaymentDate) || tracked.contains(d.AccountID)) continue;
    paid.push_back(returns::Flow{d.PaymentDate, 0, toBase(d.NetValue, d.CurrencyCode, d.PaymentDate)});
  }
  for (const model::CashEntry& e : in.Cash) {
    if (!pendingFlow(e.Date)) continue;
    const bool cashAccount = tracked.contains(e.AccountID);
    // What crosses the edge: for a cash account the money moved in or out
    // of it; otherwise income taken out and costs paid in.
    const bool in_ = cashAccount ? e.Type == model::CashType::Deposit
                                 : e.Type == model::CashType::Fee || e.Type == model::CashType::Tax;
    const bool out = cashAccount ? e.Type == model::CashType::Withdrawal : e.Type == model::CashType::Interest;
    if (!in_ && !out) continue;
    const double amount = toBase(e.Amount, e.CurrencyCode, e.Date);
    paid.push_back(returns::Flow{e.Date, in_ ? amount : 0, out ? amount : 0});
  }
  if (!paid.empty()) {
    const auto earlier = [](const returns::Flow& a, const returns::Flow& b) { return a.at.Before(b.at); };
    std::stable_sort(paid.begin(), paid.end(), earlier);
    const auto middle = static_cast<std::ptrdiff_t>(flows.size());
    flows.insert(flows.end(), paid.begin(), paid.end());
    std::inplace_merge(flows.begin(), flows.begin() + middle, flows.end(), earlier);
  }

  report.Figures = returns::Measure(from, in.To, in.Step, keptFlows, flows,
                                   [&valueAt](const Time& t) { return valueAt(t, false); });
  if (!flowsKnown) {
    report.Figures.simplePercent.reset();
    report.Figures.timeWeightedPercent.reset();
    report.Figures.moneyWeightedPercent.reset();
    report.Figures.timeWeightedAnnualPercent.reset();
    report.Figures.moneyWeightedPeriodPercent.reset();
    for (auto& point : report.Figures.series) point.timeWeightedIndex.reset();
  }
  if (replayWrong) return measure(in, trades, nullptr);
  report.Resumed = resume != nullptr;
  report.MissingPrices.assign(sweep.missingPrices.begin(), sweep.missingPrices.end());
  flowRates.insert(sweep.missingRates.begin(), sweep.missingRates.end());
  report.MissingRates.assign(flowRates.begin(), flowRates.end());
  // Only lists in date order are kept (see holds); taken up, they were
  // looked at then.
  if (kept && !resume &&
      !std::all_of(in.Groups.begin(), in.Groups.end(), [](const TradeGroup& g) { return inDateOrder(*g); })) {
    kept.reset();
  }
  if (kept) {
    auto active = activeSymbols(in.Groups, *keepAt);
    if (active) {
      kept->base = in.BaseCurrency;
      kept->from = from;
      kept->step = in.Step;
      kept->lists = in.ListsToken;
      for (const TradeGroup& g : in.Groups) {
        if (!g->empty()) kept->groups.emplace(g->front().Symbol, g);
      }
      kept->at = *keepAt;
      kept->active = std::move(*active);
      if (!replay) {
        kept->answers = std::make_shared<const ValueAnswers>(std::move(asked));
      } else if (asked.size() == 0) {
        kept->answers = resume->answers;
      } else {
        auto all = std::make_shared<ValueAnswers>(*replay);
        all->append(asked);
        kept->answers = std::move(all);
      }
      // The flows up to keepAt: those kept before and the new ones up to it.
      const auto keptEnd = std::partition_point(flows.begin(), flows.end(),
                                                [&](const returns::Flow& f) { return atOrBefore(f.at, *keepAt); });
      if (resume && keptEnd == flows.begin()) {
        kept->flows = resume->flows;
      } else if (resume) {
        auto all = std::make_shared<std::vector<returns::Flow>>();
        all->reserve(keptFlows.size() + static_cast<size_t>(keptEnd - flows.begin()));
        all->insert(all->end(), keptFlows.begin(), keptFlows.end());
        all->insert(all->end(), flows.begin(), keptEnd);
        kept->flows = std::move(all);
      } else {
        flows.erase(keptEnd, flows.end());  // no longer read: kept as it is
        kept->flows = std::make_shared<const std::vector<returns::Flow>>(std::move(flows));
      }
      kept->flowsUnknown = !keptKnown;
      kept->flowRates = std::move(keptRates);
      report.Checkpoint = std::move(kept);
    }
  }
  return report;
}

}  // namespace

platform::Result<PerformanceReport> MeasurePerformance(const PerformanceInput& in) {
  const TradeRefs trades = in.AllTrades();
  auto report = measure(in, trades, in.Resume.get());
  if (!report || in.BenchmarkSymbol.empty()) return report;
  // The benchmark reads its own symbol's trades alone.
  std::vector<model::Trade> own;
  for (const model::Trade* t : trades) {
    if (t->Symbol == in.BenchmarkSymbol) own.push_back(*t);
  }
  report->Benchmark = MeasureBenchmark(in.BenchmarkSymbol, report->From, report->To, in.BaseCurrency, in.PriceList(),
                                       in.Rates, own, in.Companies, in.Splits, report->Figures.series);
  return report;
}

}  // namespace domain
