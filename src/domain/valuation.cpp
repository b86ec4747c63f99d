#include "domain/valuation.h"

#include <algorithm>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "domain/account_values.h"
#include "domain/market_data.h"

namespace domain {
namespace {

// Whether every symbol's trades come in `before` order, whatever the order
// between symbols.
template <class Before>
bool eachSymbolInOrder(const std::vector<model::Trade>& trades, Before&& before) {
  std::unordered_map<std::string_view, const model::Trade*> lastOf;
  const model::Trade* prev = nullptr;
  for (const model::Trade& t : trades) {
    const model::Trade* last = prev;
    if (prev == nullptr || prev->Symbol != t.Symbol) {
      if (prev != nullptr) lastOf[prev->Symbol] = prev;
      auto it = lastOf.find(t.Symbol);
      last = it == lastOf.end() ? nullptr : it->second;
    }
    if (last != nullptr && before(t, *last)) return false;
    prev = &t;
  }
  return true;
}

// Dividends received on one symbol, in its position's and the base currency.
struct Income {
  double dividends = 0;
  double dividendsBase = 0;
  bool dividendsKnown = true;
  bool dividendsBaseKnown = true;
};

}  // namespace

// One symbol folded up to a valuation date: what a later valuation at a
// date with the same trades and splits before it takes up as it is.
struct SymbolFolds {
  struct Fold {
    TradeGroup trades;  // kept alive, so that no other list takes its address
    size_t count = 0;   // of its trades on or before the date
    size_t splits = 0;  // of its splits on or before the date
    Book book;          // after those trades and splits
    std::set<std::string> missingRates;
    // The latest of those trades whose price could be put in the position's
    // currency: its price there and its instant.
    std::optional<std::pair<double, Time>> lastPrice;
  };
  std::unordered_map<std::string, std::shared_ptr<const Fold>> bySymbol;
};

namespace {

bool dateOrder(const model::Trade& a, const model::Trade& b) {
  const auto order = a.Date.CompareInstant(b.Date);
  return order != 0 ? order < 0 : a.ID < b.ID;
}

// What follows the folds, the same over one list and over groups: the
// dividends into the books (`bookOf` makes a missing one as the holdings
// fold does), then each book (`books()`, byte order of the symbol) valued at
// the date, the totals, and the account figures.
template <class BookOf, class Books>
void finish(ValuationInput& input, const MarketData& md, std::set<std::string>& missingRates,
            std::optional<AccountFold>& accountFold, BookOf&& bookOf, Books&& books, Valuation& out) {
  auto rate = [&](const std::string& code, const Time& at) {
    auto r = md.RateAt(code, at);
    if (!r) missingRates.insert(code);
    return r;
  };
  std::unordered_map<std::string, Income> income;
  for (const model::Dividend& d : input.Dividends) {
    if (d.PaymentDate.After(input.Date)) continue;
    // A symbol never traded is listed too, with no shares: every dividend
    // counts in the totals.
    Book* b = &bookOf(d.Symbol);
    if (b->currency.empty()) b->currency = d.CurrencyCode;
    Income& in = income[d.Symbol];
    const auto divRate = rate(d.CurrencyCode, d.PaymentDate);
    const auto posRate = d.CurrencyCode == b->currency ? divRate : rate(b->currency, d.PaymentDate);
    if (d.CurrencyCode == b->currency) {
      in.dividends += d.NetValue;
    } else if (divRate && posRate) {
      in.dividends += d.NetValue * *divRate / *posRate;
    } else {
      in.dividendsKnown = false;
    }
    if (divRate) {
      in.dividendsBase += d.NetValue * *divRate;
    } else {
      in.dividendsBaseKnown = false;
    }
  }

  std::set<std::string> missingPrices;
  const auto listed = books();
  out.Positions.reserve(listed.size());
  for (const auto& [symbol, book] : listed) {
    const Book& b = *book;
    ValuedPosition& p = out.Positions.emplace_back();
    p.Symbol = symbol;
    p.CurrencyCode = b.currency;
    p.Shares = b.shares;
    const double cost = b.CostBasis();
    const double costBase = b.CostBasisBase();
    const auto quote = input.WantPositions ? md.PriceAt(symbol, input.Date) : std::nullopt;
    if (quote) {
      p.Price = quote->Price;
      p.PriceDate = quote->Date;
    } else if (input.WantPositions && !b.lastCode.empty()) {  // a symbol never traded needs no price
      missingPrices.insert(symbol);
    }
    p.Rate = rate(b.currency, input.Date);
    if (b.localKnown) {
      p.CostBasis = cost;
      if (b.shares.Sign() != 0) p.AverageCost = cost / b.shares.ToDouble();
      p.RealizedGain = b.realized;
      p.Fees = b.fees;
      if (quote) {
        p.MarketValue = b.shares.ToDouble() * quote->Price;
        p.UnrealizedGain = *p.MarketValue - cost;
        if (cost > 0) p.UnrealizedGainPercent = *p.UnrealizedGain / cost * 100;
      }
      if (b.baseKnown) {
        p.CostBasisBase = costBase;
        p.RealizedGainBase = b.realizedBase;
      }
      if (p.MarketValue && p.Rate) p.MarketValueBase = *p.MarketValue * *p.Rate;
      if (p.MarketValueBase && p.CostBasisBase) p.UnrealizedGainBase = *p.MarketValueBase - *p.CostBasisBase;
    }
    const Income in = income.contains(symbol) ? income.at(symbol) : Income{};
    if (in.dividendsKnown) p.Dividends = in.dividends;
    if (in.dividendsBaseKnown) p.DividendsBase = in.dividendsBase;
    if (b.localKnown && b.baseKnown) out.Totals.Fees += b.feesBase;
  }

  double openValue = 0;
  for (const ValuedPosition& p : out.Positions) {
    if (p.Shares.Sign() != 0 && p.MarketValueBase) openValue += *p.MarketValueBase;
  }
  ValuationTotals& totals = out.Totals;
  for (ValuedPosition& p : out.Positions) {
    if (p.Shares.Sign() == 0) {
      p.Weight = 0.0;
    } else if (p.MarketValueBase && openValue > 0) {
      p.Weight = *p.MarketValueBase / openValue * 100;
    }
    totals.CostBasis += p.CostBasisBase.value_or(0);
    totals.MarketValue += p.MarketValueBase.value_or(0);
    totals.UnrealizedGain += p.UnrealizedGainBase.value_or(0);
    totals.RealizedGain += p.RealizedGainBase.value_or(0);
    totals.Dividends += p.DividendsBase.value_or(0);
  }
  totals.TotalReturn = totals.UnrealizedGain + totals.RealizedGain + totals.Dividends;
  if (accountFold) AddAccountTotals(accountFold->Finish(input, md, missingRates), out);
  out.MissingPrices.assign(missingPrices.begin(), missingPrices.end());
}

// The valuation over groups: each symbol folded by itself through the
// holdings fold, or taken from input.Folds where its trades up to the date
// and its splits up to it are the same; the figures come out as a fold of
// the groups read as one list gives them.
void valueGroups(ValuationInput& input, Valuation& out) {
  using Fold = SymbolFolds::Fold;
  struct Part {
    const std::vector<model::Trade>* trades;
    size_t count;
  };
  std::vector<Part> parts;
  parts.reserve(input.Groups.size());
  std::deque<std::vector<model::Trade>> sorted;  // groups that came out of order, sorted
  for (const TradeGroup& g : input.Groups) {
    const std::vector<model::Trade>* trades = g.get();
    // A group folded before was in order then, and lists never change.
    bool known = false;
    if (input.Folds && !g->empty()) {
      const auto it = input.Folds->bySymbol.find(g->front().Symbol);
      known = it != input.Folds->bySymbol.end() && it->second->trades == g;
    }
    if (!known && !std::is_sorted(trades->begin(), trades->end(), dateOrder)) {
      trades = &sorted.emplace_back(*trades);
      std::sort(sorted.back().begin(), sorted.back().end(), dateOrder);
    }
    const auto end = std::partition_point(trades->begin(), trades->end(),
                                          [&](const model::Trade& t) { return !t.Date.After(input.Date); });
    parts.push_back(Part{trades, static_cast<size_t>(end - trades->begin())});
  }

  std::unordered_map<std::string, std::string> currencies;
  for (const model::Company& c : input.Companies) currencies.try_emplace(c.Symbol, c.CurrencyCode);
  for (const Part& p : parts) {
    if (p.count > 0) currencies.try_emplace(p.trades->front().Symbol, p.trades->front().CurrencyCode);
  }
  std::unordered_map<std::string_view, std::vector<model::Split>> splitsOf;
  for (const model::Split& s : input.Splits) splitsOf[s.Symbol].push_back(s);
  for (auto& [symbol, list] : splitsOf) {
    std::stable_sort(list.begin(), list.end(),
                     [](const model::Split& a, const model::Split& b) { return a.Date.Before(b.Date); });
  }

  MarketData md(input.BaseCurrency, input.Rates);
  for (const model::Split& s : input.Splits) md.AddSplit(s);

  auto next = std::make_shared<SymbolFolds>();
  std::set<std::string> missingRates;
  std::map<std::string, Book, std::less<>> books;
  for (size_t i = 0; i < parts.size(); ++i) {
    const Part& part = parts[i];
    if (part.count == 0) continue;
    const std::string& symbol = part.trades->front().Symbol;
    const auto splits = splitsOf.find(std::string_view(symbol));
    const size_t splitCount =
        splits == splitsOf.end()
            ? 0
            : static_cast<size_t>(std::partition_point(splits->second.begin(), splits->second.end(),
                                                       [&](const model::Split& s) { return !s.Date.After(input.Date); }) -
                                  splits->second.begin());
    std::shared_ptr<const Fold> fold;
    if (input.Folds && part.trades == input.Groups[i].get()) {
      if (auto it = input.Folds->bySymbol.find(symbol); it != input.Folds->bySymbol.end() &&
                                                        it->second->trades == input.Groups[i] &&
                                                        it->second->count == part.count &&
                                                        it->second->splits == splitCount) {
        fold = it->second;
      }
    }
    if (!fold) {
      auto made = std::make_shared<Fold>();
      Holdings holdings(HoldingsOptions{.method = input.Method, .market = &md, .currencies = &currencies},
                        splits == splitsOf.end() ? std::vector<model::Split>{} : splits->second);
      const std::string& currency = currencies.at(symbol);
      for (size_t k = 0; k < part.count; ++k) holdings.Apply((*part.trades)[k]);
      holdings.SplitsUpTo(input.Date);
      made->book = *holdings.Find(symbol);
      made->missingRates = holdings.MissingRates();
      // Market data keeps every trade as an observation; a valuation at
      // the date finds only the latest that converts.
      for (size_t k = part.count; k-- > 0;) {
        const model::Trade& t = (*part.trades)[k];
        if (t.CurrencyCode == currency) {
          made->lastPrice.emplace(t.Price, t.Date);
        } else if (auto price = md.Convert(t.Price, t.CurrencyCode, currency, t.Date)) {
          made->lastPrice.emplace(*price, t.Date);
        }
        if (made->lastPrice) break;
      }
      made->count = part.count;
      made->splits = splitCount;
      if (part.trades == input.Groups[i].get()) made->trades = input.Groups[i];
      fold = std::move(made);
    }
    missingRates.insert(fold->missingRates.begin(), fold->missingRates.end());
    if (fold->lastPrice) md.AddPrice(symbol, fold->lastPrice->first, fold->lastPrice->second, false);
    books.emplace(symbol, fold->book);
    if (fold->trades) next->bySymbol.emplace(symbol, std::move(fold));
  }
  for (const model::StoredPrice& p : input.Prices) {
    if (p.FromCompany) {
      md.AddCompanyPrice(p.Symbol, p.Price, p.Date);
    } else {
      md.AddPrice(p.Symbol, p.Price, p.Date, true);
    }
  }

  std::optional<AccountFold> accountFold;
  if (!input.Accounts.empty()) {
    accountFold.emplace(input, md, currencies, missingRates);
    for (const Part& p : parts) {
      for (size_t k = 0; k < p.count; ++k) accountFold->Apply((*p.trades)[k]);
    }
  }

  const auto bookOf = [&](const std::string& symbol) -> Book& {
    auto it = books.find(symbol);
    if (it == books.end()) {
      it = books.emplace(symbol, Book{}).first;
      if (auto c = currencies.find(symbol); c != currencies.end()) it->second.currency = c->second;
    }
    return it->second;
  };
  const auto listed = [&] {
    std::vector<std::pair<std::string, const Book*>> list;
    list.reserve(books.size());
    for (const auto& [symbol, book] : books) list.emplace_back(symbol, &book);
    return list;
  };
  finish(input, md, missingRates, accountFold, bookOf, listed, out);
  out.MissingRates.assign(missingRates.begin(), missingRates.end());
  out.Folds = std::move(next);
}

}  // namespace

Valuation Value(ValuationInput input) {
  Valuation out;
  out.BaseCurrency = input.BaseCurrency;
  out.Method = input.Method;
  out.Date = input.Date;

  if (!input.Groups.empty()) {
    std::unordered_set<std::string_view> symbols;
    bool apart = !input.WantSales;
    for (const TradeGroup& g : input.Groups) {
      if (!g->empty() && !symbols.insert(g->front().Symbol).second) apart = false;
    }
    if (apart) {
      valueGroups(input, out);
      return out;
    }
    input.Trades.clear();
    for (const TradeGroup& g : input.Groups) input.Trades.insert(input.Trades.end(), g->begin(), g->end());
    input.Groups.clear();
    input.SharedTrades.reset();
  }

  const auto later = [&](const model::Trade& t) { return t.Date.After(input.Date); };
  // Each symbol's trades must come in date order (as the store gives them,
  // grouped by symbol); the order between symbols does not matter.
  const std::vector<model::Trade>* source = &input.Trades;
  bool own = true;
  if (input.SharedTrades) {
    const std::vector<model::Trade>& shared = *input.SharedTrades;
    own = std::any_of(shared.begin(), shared.end(), later) || !eachSymbolInOrder(shared, dateOrder);
    if (own) {
      input.Trades = shared;
    } else {
      source = &shared;
    }
  }
  if (own) {
    std::erase_if(input.Trades, later);
    if (!eachSymbolInOrder(input.Trades, dateOrder)) std::sort(input.Trades.begin(), input.Trades.end(), dateOrder);
  }
  const std::vector<model::Trade>& trades = *source;

  const auto currencies = PositionCurrencies(input.Companies, trades);
  MarketData md = input.WantPositions ? MarketData::Build(input.BaseCurrency, input.Prices, input.Rates, trades,
                                                          currencies, input.Splits)
                                      : MarketData(input.BaseCurrency, input.Rates);
  std::set<std::string> missingRates;

  std::optional<AccountFold> accountFold;
  if (!input.Accounts.empty()) accountFold.emplace(input, md, currencies, missingRates);

  Holdings holdings(HoldingsOptions{.method = input.Method,
                                    .market = &md,
                                    .currencies = &currencies,
                                    .keepSales = input.WantSales},
                    std::move(input.Splits));
  // One pass over the trades feeds both folds.
  for (const model::Trade& t : trades) {
    holdings.Apply(t);
    if (accountFold) accountFold->Apply(t);
  }
  holdings.SplitsUpTo(input.Date);

  finish(input, md, missingRates, accountFold,
         [&](const std::string& symbol) -> Book& { return holdings.BookOf(symbol); },
         [&] { return holdings.Books(); }, out);
  missingRates.insert(holdings.MissingRates().begin(), holdings.MissingRates().end());
  out.MissingRates.assign(missingRates.begin(), missingRates.end());
  out.Sales = holdings.TakeSales();
  return out;
}

}  // namespace domain
