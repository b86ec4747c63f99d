/*
 * Tests the dividend calendar: income received in the months before a start date, and a forecast
 * that repeats the last twelve months' payments for the shares held now. The first tests use small
 * portfolios with figures worked out by hand. The last one runs random portfolios through both
 * BuildDividendCalendar and a plain second calculation kept here, and compares the two as text. It
 * does so with the trades as one list and again as one group per symbol, and both must give the
 * same result.
 */
#include "domain/dividend_calendar.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "api/dividend_calendar_handler.h"
#include "domain/holdings.h"
#include "domain/input_builder.h"
#include "domain/known_sum.h"
#include "domain/market_data.h"

namespace {

using domain::CalendarInput;
using domain::DividendCalendar;
using model::BuyType;
using model::SellType;
using platform::timetext::Time;

Time day(int y, int m, int d) { return Time::FromCivil(y, m, d, 0, 0, 0, 0, 0); }
// Rounds to two decimals, so that scaled amounts can be compared with EXPECT_EQ.
double cents(double v) { return std::round(v * 100) / 100; }

struct Builder : test_inputs::InputBuilder<Builder, CalendarInput> {
  // Both windows hang on From: received months end before its month, and the forecast starts with
  // it.
  explicit Builder(Time from) { in.From = from; }
  DividendCalendar build() const { return domain::BuildDividendCalendar(in); }
};

// 100 shares of KO; net dividends 48.50 on 2024-04-01, 2024-07-01 and
// 2024-10-01; 100 more bought on 2024-11-01; 97.00 net on 2024-12-16.
Builder workedExample() {
  Builder b(day(2025, 1, 1));
  b.trade("KO", BuyType, 100, 60, day(2024, 1, 2))
      .dividend("KO", 48.50, day(2024, 4, 1))
      .dividend("KO", 48.50, day(2024, 7, 1))
      .dividend("KO", 48.50, day(2024, 10, 1))
      .trade("KO", BuyType, 100, 62, day(2024, 11, 1))
      .dividend("KO", 97.00, day(2024, 12, 16));
  return b;
}

TEST(DividendCalendar, WorkedExample) {
  const DividendCalendar c = workedExample().build();
  std::vector<std::pair<std::string, double>> forecast;
  for (const auto& f : c.Forecast) {
    EXPECT_EQ(f.Symbol, "KO");
    forecast.emplace_back(f.Month, cents(*f.Net));
  }
  // The first three payments were made on 100 shares and 200 are held now, so 48.50 doubles to
  // 97.00. December's was already paid on 200 and stays as it is.
  EXPECT_EQ(forecast, (std::vector<std::pair<std::string, double>>{
                          {"2025-04", 97.00}, {"2025-07", 97.00}, {"2025-10", 97.00}, {"2025-12", 97.00}}));
  EXPECT_EQ(cents(*c.ForecastTotal), 388.00);
  // Received: every month of 2024.
  ASSERT_EQ(c.Received.size(), 12u);
  EXPECT_EQ(c.Received.front().Month, "2024-01");
  EXPECT_EQ(c.Received.back().Month, "2024-12");
  EXPECT_EQ(*c.Received[3].Net, 48.50);
  EXPECT_EQ(*c.Received[11].Net, 97.00);
  // A month without payments is a known zero, not null.
  EXPECT_EQ(*c.Received[0].Net, 0);
}

TEST(DividendCalendar, WindowsSoldOutAndRates) {
  // Two years from 2025-01: each payment comes back in 2025 and 2026.
  Builder two = workedExample();
  // Months widens both windows, but the forecast still repeats just the last twelve months'
  // payments: 4 payments x 2 years x 97.00 = 776.00.
  two.in.Months = 24;
  const DividendCalendar c = two.build();
  ASSERT_EQ(c.Forecast.size(), 8u);
  EXPECT_EQ(c.Forecast.back().Month, "2026-12");
  EXPECT_EQ(cents(*c.ForecastTotal), 776.00);
  EXPECT_EQ(c.Received.front().Month, "2023-01");

  // Sold out before the start: nothing to come; a sale of half halves it.
  Builder sold = workedExample();
  sold.trade("KO", SellType, 200, 70, day(2024, 12, 20));
  EXPECT_TRUE(sold.build().Forecast.empty());
  EXPECT_EQ(*sold.build().ForecastTotal, 0);
  Builder half = workedExample();
  half.trade("KO", SellType, 100, 70, day(2024, 12, 20));
  // 100 shares remain: three payments of 48.50 at full size, and December's 97.00 x 100 / 200 =
  // 48.50, together 194.00.
  EXPECT_EQ(cents(*half.build().ForecastTotal), 194.00);

  // A dividend in SEK with a base of EUR: converted at its date, or
  // unknown without a rate.
  Builder sek(day(2025, 1, 1));
  sek.in.BaseCurrency = "EUR";
  sek.trade("ABB", BuyType, 10, 300, day(2024, 1, 2), 0, "SEK").dividend("ABB", 100, day(2024, 5, 2), "SEK");
  const DividendCalendar none = sek.build();
  EXPECT_FALSE(none.ForecastTotal);
  EXPECT_FALSE(none.Received[4].Net);
  EXPECT_EQ(none.MissingRates, std::vector<std::string>{"SEK"});
  // The rate is dated before the payment of 2 May and still applies to it: 100 x 0.09 = 9.
  sek.rate("SEK", 0.09, day(2024, 1, 1));
  const DividendCalendar known = sek.build();
  EXPECT_NEAR(*known.ForecastTotal, 9, 1e-12);
  EXPECT_EQ(known.Forecast[0].Month, "2025-05");
}

TEST(DividendCalendar, SplitsKeepTheForecastInTodaysTerms) {
  // 2-for-1 after the payment: twice the shares, the same money.
  Builder b(day(2025, 1, 1));
  b.trade("KO", BuyType, 100, 60, day(2024, 1, 2)).dividend("KO", 50, day(2024, 4, 1));
  b.in.Splits.push_back(model::Split{0, "KO", day(2024, 6, 1), 1, 2});
  // 200 shares now against 100 then x 2 for the split gives a scale of 1. Without the split factor
  // the forecast would be 100.
  EXPECT_EQ(cents(*b.build().ForecastTotal), 50.00);
}

TEST(DividendCalendar, Json) {
  Builder b(day(2025, 1, 1));
  // With one month, the payment of January 2024 is too old for Received, yet it lies within the
  // twelve months that the forecast repeats.
  b.in.Months = 1;
  b.trade("KO", BuyType, 100, 60, day(2024, 1, 2)).dividend("KO", 48.5, day(2024, 1, 5));
  auto text = api::EncodeDividendCalendar(b.build());
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text,
            "{\"Received\":[{\"Month\":\"2024-12\",\"Gross\":0,\"Tax\":0,\"Net\":0}],"
            "\"Forecast\":[{\"Month\":\"2025-01\",\"Symbol\":\"KO\",\"Net\":48.5}],\"ForecastTotal\":48.5}\n");
}

// The calendar as one sweep of every trade in date order works it out:
// what each symbol swept by itself must give, to the bit.
namespace one_sweep {
using namespace domain;
// Months counted from year 0, so that windows are plain ranges.
int64_t monthIndex(const Time& t) {
  const auto c = t.Wall();
  // The month counts from 0 so that division and remainder by 12 give year and month back:
  // December 2024 is 2024 x 12 + 11 = 24299, and January 2025 is 24300.
  return c.year * 12 + (c.month - 1);
}

std::string monthText(int64_t index) {
  return fmt::format("{:04}-{:02}", index / 12, index % 12 + 1);
}

// Orders by instant, not by local date, and by ID when the instants are equal, so that the sweep
// order does not depend on the order of the input.
bool earlier(const Time& a, int64_t aId, const Time& b, int64_t bId) {
  const auto c = a.CompareInstant(b);
  return c != 0 ? c < 0 : aId < bId;
}

// Collects the payments first, then the shares held at each of them, then the shares at From, and
// last scales the payments into forecast months. The share lookups move one cursor forward through
// all trades, so these steps cannot change places.
DividendCalendar oneSweep(const CalendarInput& in) {
  DividendCalendar out;
  const int64_t first = monthIndex(in.From);
  const MarketData md(in.BaseCurrency, in.Rates);
  std::set<std::string> missing;
  auto toBase = [&](double amount, const std::string& code, const Time& at) -> std::optional<double> {
    // A zero needs no rate; without this, a tax of 0 would report its currency as missing.
    if (amount == 0) return 0.0;
    auto v = md.Convert(amount, code, in.BaseCurrency, at);
    if (!v) missing.insert(code);
    return v;
  };

  out.Received.reserve(static_cast<size_t>(in.Months));
  // Every month gets its entry up front, so that empty ones show 0 and a payment finds its month
  // by subtraction: with 12 months before January 2025, April 2024 is at 24291 - 24288 = 3.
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
    // Twelve months whatever in.Months is; a longer basis would repeat the same yearly payment
    // more than once in a month.
    if (m >= first - 12 && m < first) basis.push_back(&d);
  }
  // Date order is required by the cursor in sharesAt below.
  std::stable_sort(basis.begin(), basis.end(), [](const model::Dividend* a, const model::Dividend* b) {
    return a->PaymentDate.Before(b->PaymentDate);
  });

  // The shares held on each payment's date and at From, from one sweep of
  // the trades in date order through the holdings fold.
  TradeRefs trades = in.Groups.empty() ? RefsOf(in.Trades) : RefsOf(in.Groups);
  std::sort(trades.begin(), trades.end(), [](const model::Trade* a, const model::Trade* b) {
    return earlier(a->Date, a->ID, b->Date, b->ID);
  });
  Holdings holdings(HoldingsOptions{}, in.Splits);
  // Shared by all symbols and moved forward only, so sharesAt must be called with rising times; an
  // earlier time would still see the later trades.
  size_t next = 0;
  auto sharesAt = [&](const std::string& symbol, const Time& at) {
    // A trade at the very instant counts as held.
    for (; next < trades.size() && !trades[next]->Date.After(at); ++next) holdings.Apply(*trades[next]);
    Book& book = holdings.BookOf(symbol);
    // Puts the shares in the terms of that instant, also when a split came after the symbol's last
    // trade.
    holdings.SplitsUpTo(book, symbol, at);
    return book.shares;
  };
  std::vector<Quantity> then;
  then.reserve(basis.size());
  // All of these are taken before the first lookup at From, which moves the cursor past the trades
  // in between.
  for (const model::Dividend* d : basis) then.push_back(sharesAt(d->Symbol, d->PaymentDate));
  // Shares then in today's terms: the splits between the payment and From.
  auto splitFactor = [&](const std::string& symbol, const Time& after) {
    double f = 1;
    for (const model::Split& s : in.Splits) {
      // A split at the payment's own instant is already in the shares counted then, so only later
      // ones multiply, up to and including From. The checks on From and To keep zero out of the
      // division.
      if (s.Symbol == symbol && s.From > 0 && s.To > 0 && s.Date.After(after) && !s.Date.After(in.From)) {
        f *= static_cast<double>(s.To) / static_cast<double>(s.From);
      }
    }
    return f;
  };

  // The key gives the output order, month first and then symbol, and joins payments of one symbol
  // that fall in the same month.
  std::map<std::pair<int64_t, std::string>, std::optional<double>> forecast;
  for (size_t i = 0; i < basis.size(); ++i) {
    const model::Dividend& d = *basis[i];
    const Quantity now = sharesAt(d.Symbol, in.From);
    // Also keeps the division below from a zero count of shares.
    if (now.Sign() <= 0 || then[i].Sign() <= 0) continue;  // no longer held, or paid on nothing held
    // For KO's April payment: 200 / (100 x 1) = 2, so 48.50 becomes 97.00.
    const double scale = now.ToDouble() / (then[i].ToDouble() * splitFactor(d.Symbol, d.PaymentDate));
    // Converted at the rate of the past payment, since the forecast month has none yet.
    const auto net = toBase(d.NetValue, d.CurrencyCode, d.PaymentDate);
    const std::optional<double> amount = net ? std::optional<double>(*net * scale) : std::nullopt;
    // A basis month is at most 12 before the first, so adding 12 cannot land before the window.
    // April 2024 with 24 months gives 2025-04 and 2026-04.
    for (int64_t m = monthIndex(d.PaymentDate) + 12; m < first + in.Months; m += 12) {
      auto [it, added] = forecast.try_emplace({m, d.Symbol}, 0.0);
      AddKnown(it->second, amount);
    }
  }
  // Starts at a known 0, so that an empty forecast totals 0 and not null.
  out.ForecastTotal = 0.0;
  for (auto& [key, net] : forecast) {
    out.Forecast.push_back({monthText(key.first), key.second, net});
    AddKnown(out.ForecastTotal, net);
  }
  out.MissingRates.assign(missing.begin(), missing.end());
  return out;
}

}  // namespace one_sweep

// Without a precision, fmt writes the shortest text that reads back as the same double, so equal
// text means equal bits for ordinary numbers. A null shows as "-", apart from 0.
std::string shown(const DividendCalendar& c) {
  auto num = [](const std::optional<double>& v) { return v ? fmt::format("{}", *v) : std::string("-"); };
  std::string out;
  for (const auto& m : c.Received) out += m.Month + " " + num(m.Gross) + " " + num(m.Tax) + " " + num(m.Net) + "\n";
  for (const auto& f : c.Forecast) out += f.Month + " " + f.Symbol + " " + num(f.Net) + "\n";
  out += num(c.ForecastTotal);
  for (const auto& r : c.MissingRates) out += " " + r;
  return out;
}

TEST(DividendCalendar, EachSymbolSweptAloneGivesTheOneSweep) {
  const char* symbols[] = {"AAA", "BBB", "CCC", "DDD"};
  const int32_t offsets[] = {0, -5 * 3600, 9 * 3600, 14 * 3600};
  for (int seed = 0; seed < 60; ++seed) {
    SCOPED_TRACE(seed);
    // Seeded with the loop number, which the trace prints, so a failing case can be run again.
    std::mt19937 rnd(static_cast<unsigned>(seed));
    auto pick = [&](int n) { return static_cast<int>(rnd() % static_cast<unsigned>(n)); };
    // Instants around the turn of 2024 to 2025, at odd offsets, so that a
    // payment can fall in an earlier month than From and still after it.
    auto at = [&] {
      // One in four falls in the last evening of 2024. 23:00 at five hours behind UTC is 04:00 UTC
      // on 1 January, later than a From at midnight UTC, though its own month is December.
      if (pick(4) == 0) return Time::FromCivil(2024, 12, 31, 18 + pick(6), 0, 0, 0, offsets[pick(4)]);
      return Time::FromCivil(2024, 1 + pick(13), 1 + pick(28), pick(24), 0, 0, 0, offsets[pick(4)]);
    };
    Builder b(Time::FromCivil(2025, 1, 1, pick(3), 0, 0, 0, offsets[pick(4)]));
    for (int i = 0; i < 40; ++i) {
      // Sales are not matched to what is held, so payments on nothing held can come up as well.
      b.trade(symbols[pick(4)], pick(3) == 0 ? SellType : BuyType, 1 + pick(50), 10, at());
    }
    // Three of the four symbols get dividends; DDD has trades and perhaps splits, but no payments.
    for (int i = 0; i < 12; ++i) b.dividend(symbols[pick(3)], 1 + pick(90), at(), pick(4) == 0 ? "SEK" : "USD");
    // SEK payments before March have no earlier rate, which brings in the unknown amounts.
    b.rate("SEK", 0.1, day(2024, 3, 1));
    for (int i = 0; i < 3; ++i) {
      b.in.Splits.push_back(model::Split{0, symbols[pick(4)], at(), 1, 2 + pick(2)});
    }
    const std::string want = shown(one_sweep::oneSweep(b.in));
    EXPECT_EQ(shown(b.build()), want);
    // The same trades as one group a symbol, in date order.
    CalendarInput grouped = b.in;
    // Emptied so that the result can come from the groups alone.
    grouped.Trades.clear();
    for (const char* s : symbols) {
      std::vector<model::Trade> own;
      for (const model::Trade& t : b.in.Trades) {
        if (t.Symbol == s) own.push_back(t);
      }
      // The same order as in the sweep, by instant and then ID. It must be done before the list
      // becomes const in the shared pointer.
      std::sort(own.begin(), own.end(), [](const model::Trade& x, const model::Trade& y) {
        const auto c = x.Date.CompareInstant(y.Date);
        return c != 0 ? c < 0 : x.ID < y.ID;
      });
      grouped.Groups.push_back(std::make_shared<const std::vector<model::Trade>>(std::move(own)));
    }
    EXPECT_EQ(shown(domain::BuildDividendCalendar(grouped)), want);
  }
}

}  // namespace
