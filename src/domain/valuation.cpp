#include "domain/valuation.h"

#include <algorithm>
#include <deque>
#include <set>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "domain/market_data.h"

namespace service {
namespace {

// Shares bought (or sold short) together, with what they cost: positive
// for a long lot, minus the net proceeds for a short one.
struct Lot {
  int64_t shares = 0;  // signed
  double cost = 0;
  double costBase = 0;
  Time opened;
};

// One symbol's running state. Under the average method `lots` holds at
// most one pooled lot.
struct Book {
  std::string currency;
  int64_t shares = 0;
  std::deque<Lot> lots;
  bool localKnown = true;  // every trade could be put in the position's currency
  bool baseKnown = true;   // and the position's currency has a rate
  double realized = 0;
  double realizedBase = 0;
  double fees = 0;
  double feesBase = 0;
  double dividends = 0;
  double dividendsBase = 0;
  bool dividendsKnown = true;
  bool dividendsBaseKnown = true;
};

int64_t magnitude(int64_t v) { return v < 0 ? -v : v; }

// Whether every symbol's trades come in `before` order, whatever the order
// between symbols.
template <class Before>
bool eachSymbolInOrder(const std::vector<model::FeeTrade>& trades, Before&& before) {
  std::unordered_map<std::string_view, const model::FeeTrade*> lastOf;
  const model::FeeTrade* prev = nullptr;
  for (const model::FeeTrade& t : trades) {
    const model::FeeTrade* last = prev;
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

double wholeDays(const Time& from, const Time& to) {
  const int64_t seconds = to.Unix() - from.Unix();
  return static_cast<double>(seconds >= 0 ? seconds / 86400 : -((-seconds) / 86400));
}

class Folder {
 public:
  Folder(const MarketData& md, CostMethod method, bool keepSales)
      : md_(md), method_(method), keepSales_(keepSales) {}

  std::optional<double> rate(const std::string& code, const Time& at) {
    auto r = md_.RateAt(code, at);
    if (!r) missingRates.insert(code);
    return r;
  }

  void trade(const std::string& symbol, Book& b, const model::FeeTrade& t) {
    if (t.Shares <= 0) return;  // the trade endpoint stores none such
    current_ = &t;
    double price = t.Price;
    double fee = t.Fee;
    const auto posRate = rate(b.currency, t.Date);
    if (t.CurrencyCode != b.currency) {
      const auto tradeRate = rate(t.CurrencyCode, t.Date);
      if (tradeRate && posRate) {
        price = price * *tradeRate / *posRate;
        fee = fee * *tradeRate / *posRate;
      } else {
        b.localKnown = false;
      }
    }
    if (!posRate) b.baseKnown = false;
    const double r = posRate.value_or(0);
    const bool buy = t.Type == model::BuyType;
    const int64_t q = t.Shares;
    const bool against = (b.shares > 0 && !buy) || (b.shares < 0 && buy);
    if (!against) {
      open(b, buy, q, price, fee, r, t.Date);
    } else {
      const int64_t closed = std::min(q, magnitude(b.shares));
      const double closeFee = closed == q ? fee : fee * static_cast<double>(closed) / static_cast<double>(q);
      close(symbol, b, closed, price, closeFee, r, t.Date);
      if (q > closed) open(b, buy, q - closed, price, fee - closeFee, r, t.Date);
    }
    b.fees += fee;
    b.feesBase += fee * r;
  }

  std::set<std::string> missingRates;
  std::vector<RealizedSale> sales;
  // Where each sale falls in date order; sales are made symbol by symbol.
  struct SaleKey {
    int64_t seconds;
    int32_t nanos;
    int64_t id;
    size_t place;
  };
  std::vector<SaleKey> saleKeys;

  // The sales in date order (the trade's instant, then its id).
  std::vector<RealizedSale> salesInDateOrder() {
    const auto before = [](const SaleKey& a, const SaleKey& b) {
      return std::tie(a.seconds, a.nanos, a.id, a.place) < std::tie(b.seconds, b.nanos, b.id, b.place);
    };
    if (std::is_sorted(saleKeys.begin(), saleKeys.end(), before)) return std::move(sales);
    std::sort(saleKeys.begin(), saleKeys.end(), before);
    std::vector<RealizedSale> out;
    out.reserve(sales.size());
    for (const SaleKey& k : saleKeys) out.push_back(std::move(sales[k.place]));
    return out;
  }

 private:
  const model::FeeTrade* current_ = nullptr;
  void open(Book& b, bool buy, int64_t n, double price, double fee, double r, const Time& at) {
    const double amount = static_cast<double>(n) * price;
    const double cost = buy ? amount + fee : -(amount - fee);
    const int64_t signedShares = buy ? n : -n;
    if (method_ == CostMethod::Average && !b.lots.empty()) {
      Lot& pool = b.lots.front();
      pool.shares += signedShares;
      pool.cost += cost;
      pool.costBase += cost * r;
    } else {
      b.lots.push_back(Lot{signedShares, cost, cost * r, at});
    }
    b.shares += signedShares;
  }

  // Closes `n` shares of the held side at `price`, `fee` being the part
  // of the trade's fee that falls on them.
  void close(const std::string& symbol, Book& b, int64_t n, double price, double fee, double r,
             const Time& at) {
    const bool closingLong = b.shares > 0;
    double removed = 0;
    double removedBase = 0;
    double shareDays = 0;
    int64_t left = n;
    while (left > 0 && !b.lots.empty()) {
      Lot& lot = b.lots.front();
      const int64_t held = magnitude(lot.shares);
      const int64_t take = std::min(left, held);
      shareDays += static_cast<double>(take) * wholeDays(lot.opened, at);
      if (take == held) {
        // Whole lot: exact, where cost - cost * n / n could leave dust.
        removed += lot.cost;
        removedBase += lot.costBase;
        b.lots.pop_front();
      } else {
        const double part = static_cast<double>(take) / static_cast<double>(held);
        const double cost = lot.cost * part;
        const double costBase = lot.costBase * part;
        removed += cost;
        removedBase += costBase;
        lot.cost -= cost;
        lot.costBase -= costBase;
        lot.shares += closingLong ? -take : take;
      }
      left -= take;
    }
    b.shares += closingLong ? -n : n;

    const double amount = static_cast<double>(n) * price;
    RealizedSale sale;
    sale.Symbol = symbol;
    sale.CurrencyCode = b.currency;
    sale.Date = at;
    sale.Shares = n;
    sale.Fees = fee;
    double proceedsBase = 0;
    double costBase = 0;
    if (closingLong) {
      sale.Proceeds = amount - fee;
      sale.Cost = removed;
      proceedsBase = sale.Proceeds * r;
      costBase = removedBase;
    } else {
      sale.Proceeds = -removed;
      sale.Cost = amount + fee;
      proceedsBase = -removedBase;
      costBase = sale.Cost * r;
    }
    sale.Gain = sale.Proceeds - sale.Cost;
    if (b.baseKnown) sale.GainBase = proceedsBase - costBase;
    if (method_ == CostMethod::FIFO) sale.HoldingDays = shareDays / static_cast<double>(n);
    b.realized += sale.Gain;
    b.realizedBase += proceedsBase - costBase;
    // Figures in an unknown conversion would be made up; the currency is
    // named among the missing rates instead.
    if (b.localKnown && keepSales_) {
      sales.push_back(std::move(sale));
      saleKeys.push_back(SaleKey{at.Unix(), at.Nanosecond(), current_->ID, saleKeys.size()});
    }
  }

  const MarketData& md_;
  CostMethod method_;
  bool keepSales_;
};

}  // namespace

Valuation Value(ValuationInput input) {
  Valuation out;
  out.BaseCurrency = input.BaseCurrency;
  out.Method = input.Method;
  out.Date = input.Date;

  std::vector<model::FeeTrade>& trades = input.Trades;
  std::erase_if(trades, [&](const model::FeeTrade& t) { return t.Date.After(input.Date); });
  const auto dateOrder = [](const model::FeeTrade& a, const model::FeeTrade& b) {
    const auto order = a.Date.CompareInstant(b.Date);
    return order != 0 ? order < 0 : a.ID < b.ID;
  };
  // Each symbol's trades must come in date order (as the store gives them,
  // grouped by symbol); the order between symbols does not matter.
  if (!eachSymbolInOrder(trades, dateOrder)) std::sort(trades.begin(), trades.end(), dateOrder);

  const auto currencies = PositionCurrencies(input.Companies, trades);
  const MarketData md = input.WantPositions
                            ? MarketData::Build(input.BaseCurrency, input.Prices, input.Rates, trades, currencies)
                            : MarketData(input.BaseCurrency, input.Rates);
  Folder folder(md, input.Method, input.WantSales);
  if (input.WantSales) {
    // About one trade in two closes something in a typical list.
    folder.sales.reserve(trades.size() / 2);
    folder.saleKeys.reserve(trades.size() / 2);
  }

  std::unordered_map<std::string, Book> books;
  std::pair<const std::string, Book>* book = nullptr;  // the last trade's; nodes stay put
  for (const model::FeeTrade& t : trades) {
    if (book == nullptr || book->first != t.Symbol) {
      auto it = books.find(t.Symbol);
      if (it == books.end()) {
        it = books.emplace(t.Symbol, Book{}).first;
        it->second.currency = currencies.at(t.Symbol);
      }
      book = &*it;
    }
    folder.trade(book->first, book->second, t);
  }

  for (const model::Dividend& d : input.Dividends) {
    if (d.PaymentDate.After(input.Date)) continue;
    auto it = books.find(d.Symbol);
    if (it == books.end()) continue;  // only held symbols are listed
    Book& b = it->second;
    const auto divRate = folder.rate(d.CurrencyCode, d.PaymentDate);
    const auto posRate = d.CurrencyCode == b.currency ? divRate : folder.rate(b.currency, d.PaymentDate);
    if (d.CurrencyCode == b.currency) {
      b.dividends += d.NetValue;
    } else if (divRate && posRate) {
      b.dividends += d.NetValue * *divRate / *posRate;
    } else {
      b.dividendsKnown = false;
    }
    if (divRate) {
      b.dividendsBase += d.NetValue * *divRate;
    } else {
      b.dividendsBaseKnown = false;
    }
  }

  std::set<std::string> missingPrices;
  out.Positions.reserve(books.size());
  for (const auto& [symbol, b] : books) {
    ValuedPosition& p = out.Positions.emplace_back();
    p.Symbol = symbol;
    p.CurrencyCode = b.currency;
    p.Shares = b.shares;
    double cost = 0;
    double costBase = 0;
    for (const Lot& lot : b.lots) {
      cost += lot.cost;
      costBase += lot.costBase;
    }
    const auto quote = input.WantPositions ? md.PriceAt(symbol, input.Date) : std::nullopt;
    if (quote) {
      p.Price = quote->Price;
      p.PriceDate = quote->Date;
    } else if (input.WantPositions) {
      missingPrices.insert(symbol);
    }
    p.Rate = folder.rate(b.currency, input.Date);
    if (b.localKnown) {
      p.CostBasis = cost;
      if (b.shares != 0) p.AverageCost = cost / static_cast<double>(b.shares);
      p.RealizedGain = b.realized;
      p.Fees = b.fees;
      if (quote) {
        p.MarketValue = static_cast<double>(b.shares) * quote->Price;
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
    if (b.dividendsKnown) p.Dividends = b.dividends;
    if (b.dividendsBaseKnown) p.DividendsBase = b.dividendsBase;
    if (b.localKnown && b.baseKnown) out.Totals.Fees += b.feesBase;
  }
  std::sort(out.Positions.begin(), out.Positions.end(),
            [](const ValuedPosition& a, const ValuedPosition& b) { return a.Symbol < b.Symbol; });

  double openValue = 0;
  for (const ValuedPosition& p : out.Positions) {
    if (p.Shares != 0 && p.MarketValueBase) openValue += *p.MarketValueBase;
  }
  ValuationTotals& totals = out.Totals;
  for (ValuedPosition& p : out.Positions) {
    if (p.Shares == 0) {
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

  out.MissingPrices.assign(missingPrices.begin(), missingPrices.end());
  out.MissingRates.assign(folder.missingRates.begin(), folder.missingRates.end());
  out.Sales = folder.salesInDateOrder();
  return out;
}

}  // namespace service
