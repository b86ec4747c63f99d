#include "domain/dividend_calendar.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <set>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "domain/holdings.h"
#include "domain/known_sum.h"
#include "domain/market_data.h"

namespace domain {
namespace {

// Months counted from year 0, so that windows are plain ranges.
int64_t monthIndex(const Time& t) {
  const auto c = t.Wall();
  return c.year * 12 + (c.month - 1);
}

std::string monthText(int64_t index) {
  return fmt::format("{:04}-{:02}", index / 12, index % 12 + 1);
}

bool earlier(const Time& a, int64_t aId, const Time& b, int64_t bId) {
  const auto c = a.CompareInstant(b);
  return c != 0 ? c < 0 : aId < bId;
}

}  // namespace

DividendCalendar BuildDividendCalendar(const CalendarInput& in) {
  DividendCalendar out;
  const int64_t first = monthIndex(in.From);
  const MarketData md(in.BaseCurrency, in.Rates);
  std::set<std::string> missing;
  auto toBase = [&](double amount, const std::string& code, const Time& at) -> std::optional<double> {
    if (amount == 0) return 0.0;
    auto v = md.Convert(amount, code, in.BaseCurrency, at);
    if (!v) missing.insert(code);
    return v;
  };

  out.Received.reserve(static_cast<size_t>(in.Months));
  for (int64_t m = first - in.Months; m < first; ++m) out.Received.push_back({monthText(m), 0.0, 0.0, 0.0});
  // The payments the forecast repeats, in date order.
  std::vector<const model::Dividend*> basis;
  for (const model::Dividend& d : in.Dividends) {
    const int64_t m = monthIndex(d.PaymentDate);
    if (m >= first - in.Months && m < first) {
      MonthIncome& month = out.Received[static_cast<size_t>(m - (first - in.Months))];
      AddKnown(month.Gross, toBase(d.Value, d.CurrencyCode, d.PaymentDate));
      AddKnown(month.Tax, toBase(d.TaxAmount, d.CurrencyCode, d.PaymentDate));
      AddKnown(month.Net, toBase(d.NetValue, d.CurrencyCode, d.PaymentDate));
    }
    if (m >= first - 12 && m < first) basis.push_back(&d);
  }
  std::stable_sort(basis.begin(), basis.end(), [](const model::Dividend* a, const model::Dividend* b) {
    return a->PaymentDate.Before(b->PaymentDate);
  });

  // The shares held on each payment's date and at From, from a sweep of
  // the trades in date order through the holdings fold. Only the symbols
  // the forecast repeats are asked about, and a symbol's book depends on
  // its own trades alone, so each one's trades are swept by themselves, up
  // to the latest instant asked so far: what one sweep of every trade would
  // have applied to that book by then.
  struct Swept {
    std::vector<const model::Trade*> trades;  // by date, then id
    size_t next = 0;
  };
  std::unordered_map<std::string_view, Swept> swept;
  for (const model::Dividend* d : basis) swept.try_emplace(d->Symbol);
  if (in.Groups.empty()) {
    for (const model::Trade& t : in.Trades) {
      if (auto it = swept.find(t.Symbol); it != swept.end()) it->second.trades.push_back(&t);
    }
  } else {
    for (const TradeGroup& g : in.Groups) {
      // A group holds one symbol's trades.
      if (g->empty()) continue;
      auto it = swept.find(g->front().Symbol);
      if (it == swept.end()) continue;
      for (const model::Trade& t : *g) it->second.trades.push_back(&t);
    }
  }
  const auto byDate = [](const model::Trade* a, const model::Trade* b) {
    return earlier(a->Date, a->ID, b->Date, b->ID);
  };
  for (auto& [symbol, s] : swept) {
    if (!std::is_sorted(s.trades.begin(), s.trades.end(), byDate)) std::sort(s.trades.begin(), s.trades.end(), byDate);
  }
  Holdings holdings(HoldingsOptions{}, in.Splits);
  std::optional<Time> reached;  // the latest instant asked so far
  auto sharesAt = [&](const std::string& symbol, const Time& at) {
    if (!reached || at.After(*reached)) reached = at;
    Swept& s = swept.at(symbol);
    for (; s.next < s.trades.size() && !s.trades[s.next]->Date.After(*reached); ++s.next) {
      holdings.Apply(*s.trades[s.next]);
    }
    Book& book = holdings.BookOf(symbol);
    holdings.SplitsUpTo(book, symbol, at);
    return book.shares;
  };
  std::vector<Quantity> then;
  then.reserve(basis.size());
  for (const model::Dividend* d : basis) then.push_back(sharesAt(d->Symbol, d->PaymentDate));
  // Shares then in today's terms: the splits between the payment and From.
  auto splitFactor = [&](const std::string& symbol, const Time& after) {
    double f = 1;
    for (const model::Split& s : in.Splits) {
      if (s.Symbol == symbol && s.From > 0 && s.To > 0 && s.Date.After(after) && !s.Date.After(in.From)) {
        f *= static_cast<double>(s.To) / static_cast<double>(s.From);
      }
    }
    return f;
  };

  std::map<std::pair<int64_t, std::string>, std::optional<double>> forecast;
  for (size_t i = 0; i < basis.size(); ++i) {
    const model::Dividend& d = *basis[i];
    const Quantity now = sharesAt(d.Symbol, in.From);
    if (now.Sign() <= 0 || then[i].Sign() <= 0) continue;  // no longer held, or paid on nothing held
    const double scale = now.ToDouble() / (then[i].ToDouble() * splitFactor(d.Symbol, d.PaymentDate));
    const auto net = toBase(d.NetValue, d.CurrencyCode, d.PaymentDate);
    const std::optional<double> amount = net ? std::optional<double>(*net * scale) : std::nullopt;
    for (int64_t m = monthIndex(d.PaymentDate) + 12; m < first + in.Months; m += 12) {
      auto [it, added] = forecast.try_emplace({m, d.Symbol}, 0.0);
      AddKnown(it->second, amount);
    }
  }
  out.ForecastTotal = 0.0;
  for (auto& [key, net] : forecast) {
    out.Forecast.push_back({monthText(key.first), key.second, net});
    AddKnown(out.ForecastTotal, net);
  }
  out.MissingRates.assign(missing.begin(), missing.end());
  return out;
}

}  // namespace domain
