/*
 * Runs domain::MeasurePerformance on small portfolios and compares the report with figures worked
 * out by hand. Trades, prices, rates and dividends are chained onto a Builder, whose measure()
 * turns the collected input into a PerformanceReport. Most expectations are products of sub-period
 * growth factors, cut where money moves in or out, next to a plain gain over money paid in. Two
 * tests check the calculation against itself instead: one values the holdings afresh at every
 * series point, the other reorders the trades and expects the same encoded report.
 */
#include "domain/performance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <cmath>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "api/performance_handler.h"
#include "domain/input_builder.h"
#include "domain/market_data.h"

namespace {

using model::BuyType;
using model::SellType;
using platform::timetext::Time;
using domain::PerformanceInput;
using domain::PerformanceReport;
using domain::returns::Step;

// Midnight at offset 0, so dates built here compare as plain calendar days.
Time day(int y, int m, int d) { return Time::FromCivil(y, m, d, 0, 0, 0, 0, 0); }

// The tolerance is relative above 1 and absolute below it: 2160 may be off by about 2e-6, 0.5 by
// 1e-9. The ASSERT leaves only this helper, so the calling test carries on after a null.
void expectNear(const std::optional<double>& got, double want, const char* what) {
  ASSERT_TRUE(got.has_value()) << what << " is null";
  EXPECT_NEAR(*got, want, 1e-9 * std::max(1.0, std::abs(want))) << what;
}

// Passing itself as the template argument lets the inherited calls return Builder&, so they chain
// with company() in any order.
struct Builder : test_inputs::InputBuilder<Builder, PerformanceInput> {
  Builder(Time to, const char* base = "USD") {
    in.To = to;
    in.BaseCurrency = base;
    in.Step = Step::Month;
  }
  Builder& company(const char* symbol, const char* code) { return addCompany(symbol, code); }
  // An error is recorded as a non-fatal failure and an empty report comes back, so callers assert
  // that an optional or a series is filled before reading into it.
  PerformanceReport measure() const {
    auto report = domain::MeasurePerformance(in);
    EXPECT_TRUE(report.has_value()) << (report ? "" : report.error().text);
    return report.value_or(PerformanceReport{});
  }
};

// Buy 10 @100 on 2023-01-02; price 120 and a buy of 10 @120 on 2023-07-03;
// price 108 on 2024-01-02.
Builder workedExample() {
  // From is left unset, which makes the period start at the first trade. No price is quoted for 2
  // January; the buy's own 100 stands in for it.
  Builder b(day(2024, 1, 2));
  b.company("ABC", "USD")
      .trade("ABC", BuyType, 10, 100, day(2023, 1, 2))
      .price("ABC", 120, day(2023, 7, 3))
      .trade("ABC", BuyType, 10, 120, day(2023, 7, 3))
      .price("ABC", 108, day(2024, 1, 2));
  return b;
}

TEST(Performance, WorkedExample) {
  const PerformanceReport r = workedExample().measure();
  ASSERT_TRUE(r.From.has_value());
  EXPECT_EQ(*r.From, day(2023, 1, 2));  // the first trade's date
  // Two sub-periods, split at the July buy: 1200 / 1000 = 1.2, then 2160 / 2400 = 0.9, and 1.2 x
  // 0.9 = 1.08. The size of the second buy drops out.
  expectNear(r.Figures.timeWeightedPercent, 8.0, "time-weighted");
  // 20 shares at 108 are worth 2160 against 2200 paid in, a loss of 40.
  expectNear(r.Figures.simplePercent, -40.0 / 2200 * 100, "simple");
  ASSERT_TRUE(r.Figures.moneyWeightedPercent.has_value());
  // This rate comes from a root search, so it is compared at two decimals rather than with a
  // closed expression.
  EXPECT_EQ(std::round(*r.Figures.moneyWeightedPercent * 100) / 100, -2.49);
  EXPECT_EQ(std::round(*r.Figures.timeWeightedPercent * 100) / 100, 8.00);
  EXPECT_EQ(std::round(*r.Figures.simplePercent * 100) / 100, -1.82);
  // Twelve month ends of 2023, then the period's end on 2 January.
  ASSERT_EQ(r.Figures.series.size(), 13u);
  expectNear(r.Figures.series.back().value, 2160, "value at the end");
  EXPECT_DOUBLE_EQ(r.Figures.series.back().netInvested, 2200);
  EXPECT_TRUE(r.MissingPrices.empty());
  EXPECT_TRUE(r.MissingRates.empty());
}

TEST(Performance, LaterStartBringsTheHoldingsIn) {
  Builder b = workedExample();
  b.in.From = day(2023, 4, 1);
  const PerformanceReport r = b.measure();
  // Unchanged from the full period, because the price stands at 100 from January until the July
  // quote.
  expectNear(r.Figures.timeWeightedPercent, 8.0, "time-weighted");
  // The 1000 held on 1 April is brought in then.
  expectNear(r.Figures.simplePercent, (2160.0 - 2200) / 2200 * 100, "simple");
  // The first point is the end of April: the opening holdings are counted, the July buy of 1200 is
  // not yet.
  EXPECT_DOUBLE_EQ(r.Figures.series.front().netInvested, 1000);
}

TEST(Performance, DividendFeesAndSale) {
  Builder b(day(2024, 1, 2));
  b.company("ABC", "USD")
      .trade("ABC", BuyType, 10, 100, day(2023, 1, 2), 5)
      .price("ABC", 110, day(2023, 4, 3))
      .dividend("ABC", 20, day(2023, 4, 3))
      .trade("ABC", SellType, 5, 120, day(2023, 7, 3), 2)
      .price("ABC", 130, day(2024, 1, 2));
  const PerformanceReport r = b.measure();
  // The first buy's fee is charged to the first sub-period.
  const double links = (1100.0 + 20) / 1005 * ((600.0 + 598) / 1100) * (650.0 / 600);
  // The cuts fall at the dividend and the sale. By the dividend 1005 has become 1100 plus 20 paid
  // out; by the sale 1100 has become 600 still held plus 598 received (5 x 120 less the fee of 2);
  // the last 5 shares then go from 600 to 650.
  expectNear(r.Figures.timeWeightedPercent, (links - 1) * 100, "time-weighted");
  expectNear(r.Figures.simplePercent, (650.0 + 20 + 598 - 1005) / 1005 * 100, "simple");
  ASSERT_TRUE(r.Figures.moneyWeightedPercent.has_value());
  EXPECT_GT(*r.Figures.moneyWeightedPercent, 0);
  // Dividends and sale proceeds both lower the net invested sum, fees included: 1005 - 20 - 598 =
  // 387.
  EXPECT_DOUBLE_EQ(r.Figures.series.back().netInvested, 1005.0 - 20 - 598);
}

TEST(Performance, FirstBuysFeeIsALoss) {
  Builder b(day(2024, 12, 31));
  b.company("ABC", "USD")
      .trade("ABC", BuyType, 10, 100, day(2024, 1, 2), 5)
      .price("ABC", 100, day(2024, 12, 31));
  const PerformanceReport r = b.measure();
  ASSERT_TRUE(r.Figures.timeWeightedPercent.has_value());
  // The price does not move, so the fee is the whole result: 1000 / 1005 - 1 is -0.4975 %, shown
  // as -0.50.
  EXPECT_EQ(std::round(*r.Figures.timeWeightedPercent * 100) / 100, -0.50);
  expectNear(r.Figures.simplePercent, (1000.0 - 1005) / 1005 * 100, "simple");
  // A yearly figure needs a period of at least 365 days; this one falls a day short.
  EXPECT_FALSE(r.Figures.timeWeightedAnnualPercent);  // 364 days
}

TEST(Performance, DefaultFromTakesTheLowestIdsOffset) {
  // Two trades at one instant written at different offsets; the list is
  // grouped by symbol, so the higher id comes first.
  const Time plus2 = Time::FromCivil(2024, 1, 2, 12, 0, 0, 0, 2 * 3600);
  // 12:00 at +2 hours and 10:00 at offset 0 are the same instant, so the date alone cannot decide
  // between the two trades.
  const Time utc = Time::FromCivil(2024, 1, 2, 10, 0, 0, 0, 0);
  Builder b(day(2024, 3, 1));
  b.trade("AAA", BuyType, 1, 10, plus2).trade("BBB", BuyType, 1, 10, utc);
  b.in.Trades[0].ID = 7;
  b.in.Trades[1].ID = 3;
  const PerformanceReport r = b.measure();
  ASSERT_TRUE(r.From.has_value());
  // ID 3 belongs to the second trade, written at offset 0. The choice matters because the ends of
  // days, weeks and months are reckoned at the start's offset.
  EXPECT_EQ(r.From->Offset(), 0);
  // With the IDs swapped the first trade holds the lower one, so the offset must follow the ID and
  // not the place in the list.
  std::swap(b.in.Trades[0].ID, b.in.Trades[1].ID);
  EXPECT_EQ(b.measure().From->Offset(), 2 * 3600);
}

TEST(Performance, TwoCurrenciesWithMovingRates) {
  // Base EUR. ABC is a USD company, XYZ a EUR one.
  Builder b(day(2024, 1, 2), "EUR");
  b.company("ABC", "USD")
      .company("XYZ", "EUR")
      .rate("USD", 0.90, day(2023, 1, 2))
      .rate("USD", 0.95, day(2023, 7, 3))
      .rate("USD", 0.92, day(2024, 1, 2))
      .trade("ABC", BuyType, 10, 100, day(2023, 1, 2), 0, "USD")
      .trade("XYZ", BuyType, 5, 200, day(2023, 3, 1), 0, "EUR")
      .price("ABC", 110, day(2023, 7, 3))
      .price("ABC", 120, day(2024, 1, 2))
      .price("XYZ", 210, day(2024, 1, 2));
  const PerformanceReport r = b.measure();
  // Worth on 1 March just after the XYZ buy: 900 + 1000 = 1900, with XYZ at its trade price.
  const double mid = 10 * 100 * 0.90 + 5 * 200;
  const double end = 10 * 120 * 0.92 + 5 * 210;
  // Taking the 1000 just paid in back out leaves 900 / 900 = 1 for the first sub-period, so the
  // result is 2154 / 1900 - 1, about 13.37 %.
  expectNear(r.Figures.timeWeightedPercent, ((mid - 1000) / 900.0 * (end / mid) - 1) * 100,
             "time-weighted");
  expectNear(r.Figures.simplePercent, (end - 1900) / 1900 * 100, "simple");
  ASSERT_GE(r.Figures.series.size(), 7u);
  // Index 6 is the end of July: ABC at the new price and rate gives 1045, while XYZ, with no newer
  // quote, stays at 200.
  expectNear(r.Figures.series[6].value, 10 * 110 * 0.95 + 5 * 200, "July");
  expectNear(r.Figures.series.back().value, end, "end");
}

TEST(Performance, MissingRateIsNamedAndLeavesFiguresUnknown) {
  Builder b(day(2024, 1, 2), "EUR");
  b.company("ABC", "SEK").trade("ABC", BuyType, 10, 100, day(2023, 1, 2), 0, "SEK");
  const PerformanceReport r = b.measure();
  EXPECT_FALSE(r.Figures.timeWeightedPercent);
  EXPECT_FALSE(r.Figures.moneyWeightedPercent);
  EXPECT_FALSE(r.Figures.simplePercent);
  // The whole list is compared, so the code must appear exactly once however many dates lacked a
  // rate.
  EXPECT_EQ(r.MissingRates, std::vector<std::string>{"SEK"});
  ASSERT_FALSE(r.Figures.series.empty());
  // The point itself stays in the series; only its value is null.
  EXPECT_FALSE(r.Figures.series.back().value);
}

TEST(Performance, SoldOutStretchAndNoTrades) {
  Builder b(day(2023, 9, 1));
  b.company("ABC", "USD")
      .trade("ABC", BuyType, 10, 100, day(2023, 1, 2))
      .trade("ABC", SellType, 10, 110, day(2023, 3, 1))
      .trade("ABC", BuyType, 10, 90, day(2023, 6, 1))
      .price("ABC", 99, day(2023, 9, 1));
  const PerformanceReport r = b.measure();
  // 100 to 110 before the sale and 90 to 99 after the buy back are +10 % each, 21 % together. The
  // flat months between add no factor, and the fall from 110 to 90 does not count.
  expectNear(r.Figures.timeWeightedPercent, (1.1 * 1.1 - 1) * 100, "time-weighted");
  // Flat in April: exactly 0, not rounding dust.
  ASSERT_GE(r.Figures.series.size(), 4u);
  ASSERT_TRUE(r.Figures.series[3].value.has_value());
  // Compared without a tolerance on purpose: a running sum that merely came close to zero would
  // fail here.
  EXPECT_EQ(*r.Figures.series[3].value, 0.0);

  // An input without trades is not an error: measure() expects success, and the report is simply
  // empty.
  Builder none(day(2024, 1, 2));
  const PerformanceReport empty = none.measure();
  EXPECT_FALSE(empty.From);
  EXPECT_FALSE(empty.Figures.simplePercent);
  EXPECT_TRUE(empty.Figures.series.empty());
}

TEST(Performance, NothingTradedByToIsNoTrades) {
  Builder b = workedExample();
  // To now lies before the first trade, so there is no default start; the outcome is an empty
  // report rather than the from-after-to error.
  b.in.To = day(2022, 6, 1);
  const PerformanceReport r = b.measure();
  EXPECT_FALSE(r.From);
  EXPECT_FALSE(r.Figures.timeWeightedPercent);
  EXPECT_TRUE(r.Figures.series.empty());
}

TEST(Performance, FromAfterToFails) {
  Builder b = workedExample();
  b.in.From = day(2024, 2, 1);
  // Called directly, since measure() would record the expected error as a test failure.
  auto r = domain::MeasurePerformance(b.in);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text, "from must not be after to");
}

// The sweep keeps a running value; at every point it must equal the sum,
// worked out afresh, of shares held x price x rate by the same lookups.
TEST(Performance, SweepMatchesAFreshValuationAtEveryPoint) {
  // The fixed seed keeps the random market the same from run to run, so a failure can be repeated.
  std::mt19937 rnd(5);
  Builder b(day(2024, 1, 1), "EUR");
  b.company("AAA", "EUR").company("BBB", "USD").company("CCC", "GBP");
  const char* symbols[] = {"AAA", "BBB", "CCC"};
  const char* codes[] = {"EUR", "USD", "GBP"};
  for (int i = 0; i < 40; ++i) {
    // The offset stays under 364 days, so every instant falls before 31 December, inside the
    // measured period's end.
    const Time at = Time::FromUnix(day(2023, 1, 1).Unix() + int64_t(rnd() % (364 * 86400)), 0);
    b.rate(i % 2 ? "USD" : "GBP", 0.8 + (rnd() % 40) / 100.0, at);
  }
  for (int i = 0; i < 60; ++i) {
    const Time at = Time::FromUnix(day(2023, 1, 1).Unix() + int64_t(rnd() % (364 * 86400)), 0);
    b.price(symbols[i % 3], 10 + rnd() % 90, at);
  }
  std::vector<model::Trade> trades;
  for (int i = 0; i < 300; ++i) {
    const int s = static_cast<int>(rnd() % 3);
    const Time at = Time::FromUnix(day(2023, 1, 1).Unix() + int64_t(rnd() % (364 * 86400)), 0);
    // Now and then a trade in another currency than its company's.
    const char* code = rnd() % 10 == 0 ? codes[(s + 1) % 3] : codes[s];
    // Sales are drawn without looking at the holding, so positions can go short and values
    // negative; the sweep has to cope with both.
    b.trade(symbols[s], rnd() % 3 == 0 ? SellType : BuyType, 1 + rnd() % 20, 10 + rnd() % 90, at,
            (rnd() % 4) * 0.5, code);
  }
  std::stable_sort(b.in.Trades.begin(), b.in.Trades.end(),
                   [](const model::Trade& x, const model::Trade& y) { return x.Date.Before(y.Date); });
  // Starting after two months of trades makes the sweep begin with holdings already open.
  b.in.From = day(2023, 3, 1);
  b.in.Step = Step::Day;
  const PerformanceReport r = b.measure();

  const auto currencies = domain::PositionCurrencies(b.in.Companies, b.in.Trades);
  // Built from the same input as the report, so a mismatch points to the running sum and not to
  // differing prices or rates.
  const auto md = domain::MarketData::Build("EUR", b.in.Prices, b.in.Rates, b.in.Trades, currencies);
  ASSERT_EQ(r.Figures.series.size(), 307u);  // 1 March to 31 December, then 1 January
  for (const auto& point : r.Figures.series) {
    std::map<std::string, int64_t> held;
    for (const auto& t : b.in.Trades) {
      // A trade at the point's very instant counts as held. AsWhole() is dereferenced unchecked
      // because the shares drawn above are whole numbers from 1 to 20.
      if (!t.Date.After(point.date)) held[t.Symbol] += *(t.Type == BuyType ? t.Shares : -t.Shares).AsWhole();
    }
    double want = 0;
    for (const auto& [symbol, shares] : held) {
      if (shares == 0) continue;
      // The rate is that of the position's currency, not of the single trade, which now and then
      // names another one.
      want += static_cast<double>(shares) * md.PriceAt(symbol, point.date)->Price *
              *md.RateAt(currencies.at(symbol), point.date);
    }
    ASSERT_TRUE(point.value.has_value());
    EXPECT_NEAR(*point.value, want, 1e-9 * std::max(1.0, std::abs(want)));
  }
  EXPECT_TRUE(r.Figures.timeWeightedPercent.has_value());
  EXPECT_TRUE(r.Figures.simplePercent.has_value());
}

TEST(Performance, TradesInAnyOrderGiveTheSameReport) {
  // The store lists trades grouped by symbol; the figures follow the dates.
  Builder b(day(2024, 1, 2));
  b.company("ABC", "USD").company("XYZ", "USD");
  // XYZ has the earliest trade but is listed after ABC, so code that took the first entry for the
  // start would report 2 January 2023.
  b.trade("ABC", BuyType, 10, 100, day(2023, 1, 2))
      .trade("ABC", BuyType, 10, 120, day(2023, 7, 3))
      .trade("ABC", SellType, 5, 110, day(2023, 9, 1))
      .trade("XYZ", BuyType, 3, 50, day(2022, 12, 1))
      .trade("XYZ", SellType, 3, 55, day(2023, 8, 1))
      .price("ABC", 108, day(2024, 1, 2));
  b.in.Step = Step::Week;
  const PerformanceReport grouped = b.measure();
  // Only the order changes between the two measurements; being stable, the sort keeps trades of
  // one instant as they were listed.
  std::stable_sort(b.in.Trades.begin(), b.in.Trades.end(),
                   [](const model::Trade& x, const model::Trade& y) { return x.Date.Before(y.Date); });
  const PerformanceReport sorted = b.measure();
  ASSERT_TRUE(grouped.From.has_value());
  EXPECT_EQ(*grouped.From, day(2022, 12, 1));  // the earliest trade, not the first listed
  // Comparing the encoded text covers the figures and the series in one check, without a
  // tolerance.
  EXPECT_EQ(api::EncodePerformance(grouped).value(), api::EncodePerformance(sorted).value());
  EXPECT_EQ(domain::FirstTradeDate(b.in.Trades), day(2022, 12, 1));
  EXPECT_FALSE(domain::FirstTradeDate(std::vector<model::Trade>{}));
}

}  // namespace
