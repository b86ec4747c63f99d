#include "domain/tax_year.h"

#include <map>
#include <set>
#include <utility>

#include "domain/holdings.h"
#include "domain/known_sum.h"
#include "domain/market_data.h"
#include "domain/valuation.h"

namespace domain {
namespace {

bool inYear(const Time& t, int year) { return t.Wall().year == year; }

// The sales of `year` by `method`: every trade is folded, as a sale's cost
// depends on what came before it; none after the year changes one in it.
std::vector<RealizedSale> salesOf(const YearInput& in, CostMethod method, std::set<std::string>& missing) {
  ValuationInput v;
  v.BaseCurrency = in.BaseCurrency;
  v.Method = method;
  // The last instant any wall clock still reads the year.
  v.Date = Time::FromCivil(in.Year + 1, 1, 1, 14, 0, 0, 0, 0);
  v.Trades = in.Trades;
  v.Rates = in.Rates;
  v.Companies = in.Companies;
  v.Splits = in.Splits;
  v.WantPositions = false;
  Valuation out = Value(std::move(v));
  missing.insert(out.MissingRates.begin(), out.MissingRates.end());
  std::erase_if(out.Sales, [&](const RealizedSale& s) { return !inYear(s.Date, in.Year); });
  return std::move(out.Sales);
}

// The part of `s` that is `shares` of it, taking `f` of each figure.
YearSale partOf(const RealizedSale& s, Quantity shares, double f, bool longTerm) {
  YearSale p;
  p.Symbol = s.Symbol;
  p.CurrencyCode = s.CurrencyCode;
  p.Date = s.Date;
  p.Shares = shares;
  p.Proceeds = s.Proceeds * f;
  p.Cost = s.Cost * f;
  p.Fees = s.Fees * f;
  p.Gain = p.Proceeds - p.Cost;
  if (s.GainBase) p.GainBase = *s.GainBase * f;
  p.Long = longTerm;
  return p;
}

// A FIFO part holds the lots it closed exactly: the lot side of the long
// part is what those lots cost, the trade side its share by shares.
void exactLotSide(YearSale& p, const RealizedSale& s, double lotCost, double lotCostBase, double f) {
  const double tradeSide = s.Cover ? s.Cost : s.Proceeds;
  if (s.Cover) {
    p.Proceeds = -lotCost;
    p.Cost = tradeSide * f;
  } else {
    p.Proceeds = tradeSide * f;
    p.Cost = lotCost;
  }
  p.Gain = p.Proceeds - p.Cost;
  if (s.GainBase) {
    // The trade side in the base currency, from the whole sale's figures.
    const double tradeBase = s.Cover ? -s.LotCostBase - *s.GainBase : *s.GainBase + s.LotCostBase;
    p.GainBase = s.Cover ? -lotCostBase - tradeBase * f : tradeBase * f - lotCostBase;
  }
}

// The parts of one sale: `gains` by the report's method, `lots` the same
// sale under FIFO.
void split(const RealizedSale& gains, const RealizedSale& lots, bool exact, std::vector<YearSale>& out) {
  const Quantity n = lots.Shares;
  const Quantity longShares = lots.LongShares;
  const Quantity shortShares = n - longShares;
  const double totalDays = lots.HoldingDays.value_or(0) * n.ToDouble();
  if (longShares.Sign() > 0) {
    const double f = longShares == n ? 1 : longShares.FractionOf(n);
    YearSale p = partOf(gains, longShares, f, true);
    if (exact && longShares != n) exactLotSide(p, lots, lots.LongLotCost, lots.LongLotCostBase, f);
    p.HoldingDays = lots.LongShareDays / longShares.ToDouble();
    out.push_back(std::move(p));
  }
  if (shortShares.Sign() > 0) {
    const double f = shortShares == n ? 1 : shortShares.FractionOf(n);
    YearSale p = partOf(gains, shortShares, f, false);
    if (exact && shortShares != n) {
      // The rest of the lots closed: the whole lot side less the long part's.
      const double lotSide = lots.Cover ? -lots.Proceeds : lots.Cost;
      const double lotCostBase = lots.LotCostBase - lots.LongLotCostBase;
      exactLotSide(p, lots, lotSide - lots.LongLotCost, lotCostBase, f);
    }
    p.HoldingDays = (totalDays - lots.LongShareDays) / shortShares.ToDouble();
    out.push_back(std::move(p));
  }
}

}  // namespace

YearReport ReportYear(YearInput in) {
  YearReport r;
  r.Year = in.Year;
  r.BaseCurrency = in.BaseCurrency;
  r.Method = in.Method;
  std::set<std::string> missing;

  const std::vector<RealizedSale> fifo = salesOf(in, CostMethod::FIFO, missing);
  const std::vector<RealizedSale> byMethod =
      in.Method == CostMethod::FIFO ? std::vector<RealizedSale>{} : salesOf(in, in.Method, missing);
  // Both folds close the same shares with the same trades, in the same order.
  const bool exact = in.Method == CostMethod::FIFO;
  r.ShortTerm = 0.0;
  r.LongTerm = 0.0;
  for (size_t i = 0; i < fifo.size(); ++i) {
    const RealizedSale& gains = exact || i >= byMethod.size() ? fifo[i] : byMethod[i];
    const size_t first = r.Sales.size();
    split(gains, fifo[i], exact, r.Sales);
    for (size_t k = first; k < r.Sales.size(); ++k) {
      AddKnown(r.Sales[k].Long ? r.LongTerm : r.ShortTerm, r.Sales[k].GainBase);
    }
  }
  r.Total = r.ShortTerm && r.LongTerm ? std::optional<double>(*r.ShortTerm + *r.LongTerm) : std::nullopt;

  const MarketData md(in.BaseCurrency, in.Rates);
  auto toBase = [&](double amount, const std::string& code, const Time& at) -> std::optional<double> {
    if (amount == 0) return 0.0;
    auto rate = md.RateAt(code, at);
    if (!rate) {
      missing.insert(code);
      return std::nullopt;
    }
    return amount * *rate;
  };

  r.DividendsGross = r.DividendsTax = r.DividendsNet = 0.0;
  std::map<std::string, SymbolIncome> bySymbol;
  for (const model::Dividend& d : in.Dividends) {
    if (!inYear(d.PaymentDate, in.Year)) continue;
    SymbolIncome& s = bySymbol[d.Symbol];
    if (s.Symbol.empty()) {
      s.Symbol = d.Symbol;
      s.Gross = s.Tax = s.Net = 0.0;
    }
    const auto gross = toBase(d.Value, d.CurrencyCode, d.PaymentDate);
    const auto tax = toBase(d.TaxAmount, d.CurrencyCode, d.PaymentDate);
    const auto net = toBase(d.NetValue, d.CurrencyCode, d.PaymentDate);
    AddKnown(s.Gross, gross);
    AddKnown(s.Tax, tax);
    AddKnown(s.Net, net);
    AddKnown(r.DividendsGross, gross);
    AddKnown(r.DividendsTax, tax);
    AddKnown(r.DividendsNet, net);
  }
  for (auto& [symbol, s] : bySymbol) r.DividendsBySymbol.push_back(std::move(s));

  r.Fees = 0.0;
  for (const model::Trade& t : in.Trades) {
    if (inYear(t.Date, in.Year)) AddKnown(r.Fees, toBase(t.Fee, t.CurrencyCode, t.Date));
  }
  r.MissingRates.assign(missing.begin(), missing.end());
  return r;
}

}  // namespace domain
