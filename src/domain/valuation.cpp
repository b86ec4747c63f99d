#include "domain/valuation.h"

#include <algorithm>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>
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

Valuation Value(ValuationInput input) {
  Valuation out;
  out.BaseCurrency = input.BaseCurrency;
  out.Method = input.Method;
  out.Date = input.Date;

  const auto later = [&](const model::Trade& t) { return t.Date.After(input.Date); };
  const auto dateOrder = [](const model::Trade& a, const model::Trade& b) {
    const auto order = a.Date.CompareInstant(b.Date);
    return order != 0 ? order < 0 : a.ID < b.ID;
  };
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
  auto rate = [&](const std::string& code, const Time& at) {
    auto r = md.RateAt(code, at);
    if (!r) missingRates.insert(code);
    return r;
  };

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

  std::unordered_map<std::string, Income> income;
  for (const model::Dividend& d : input.Dividends) {
    if (d.PaymentDate.After(input.Date)) continue;
    // A symbol never traded is listed too, with no shares: every dividend
    // counts in the totals.
    Book* b = &holdings.BookOf(d.Symbol);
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
  const auto books = holdings.Books();
  out.Positions.reserve(books.size());
  for (const auto& [symbol, book] : books) {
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

  missingRates.insert(holdings.MissingRates().begin(), holdings.MissingRates().end());
  out.MissingPrices.assign(missingPrices.begin(), missingPrices.end());
  out.MissingRates.assign(missingRates.begin(), missingRates.end());
  out.Sales = holdings.TakeSales();
  return out;
}

}  // namespace domain
