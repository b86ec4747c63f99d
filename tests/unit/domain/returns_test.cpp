#include "domain/returns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <span>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using platform::timetext::Time;
using domain::returns::Flow;
using domain::returns::Mark;
using domain::returns::Measure;
using domain::returns::MoneyWeightedPercent;
using domain::returns::Performance;
using domain::returns::SimplePercent;
using domain::returns::Step;
using domain::returns::StepEnds;
using domain::returns::TimeWeightedPercent;

Time day(int y, int m, int d, int32_t offset = 0) {
  return Time::FromCivil(y, m, d, 0, 0, 0, 0, offset);
}
Time at(int y, int m, int d, int hh, int mm, int ss, int32_t offset = 0) {
  return Time::FromCivil(y, m, d, hh, mm, ss, 0, offset);
}

// A small market the tests value by brute force: holdings from share
// changes, the latest price on or before the instant, and the rate of the
// symbol's currency (latest on or before, else the earliest).
struct Market {
  struct Change { Time at; std::string symbol; double shares; };
  struct Quote { Time at; std::string key; double value; };
  std::vector<Change> changes;
  std::vector<Quote> prices;
  std::vector<Quote> rates;                     // none for the base currency
  std::map<std::string, std::string> currency;  // symbol -> code, absent = base

  static std::optional<double> latest(const std::vector<Quote>& quotes, const std::string& key,
                                      const Time& t, bool earliestAfter) {
    std::optional<double> best, first;
    Time bestAt, firstAt;
    for (const Quote& q : quotes) {
      if (q.key != key) continue;
      if (!q.at.After(t) && (!best || !q.at.Before(bestAt))) best = q.value, bestAt = q.at;
      if (!first || q.at.Before(firstAt)) first = q.value, firstAt = q.at;
    }
    return best ? best : (earliestAfter ? first : std::nullopt);
  }

  std::optional<double> valueAt(const Time& t) const {
    std::map<std::string, double> held;
    for (const Change& c : changes) {
      if (!c.at.After(t)) held[c.symbol] += c.shares;
    }
    double total = 0;
    for (const auto& [symbol, shares] : held) {
      if (shares == 0) continue;
      const auto price = latest(prices, symbol, t, false);
      if (!price) return std::nullopt;
      double rate = 1;
      if (auto code = currency.find(symbol); code != currency.end()) {
        const auto r = latest(rates, code->second, t, true);
        if (!r) return std::nullopt;
        rate = *r;
      }
      total += shares * *price * rate;
    }
    return total;
  }

  Performance measure(const Time& from, const Time& to, Step step,
                      const std::vector<Flow>& flows) const {
    return Measure(from, to, step, flows, [this](const Time& t) { return valueAt(t); });
  }
};

void expectNear(std::optional<double> got, double want, const char* what) {
  ASSERT_TRUE(got.has_value()) << what;
  EXPECT_NEAR(*got, want, 1e-9 * std::max(1.0, std::abs(want))) << what;
}

// The flows' net present value at annual rate r, as the figure defines it.
double npv(const Time& from, const Time& to, const std::vector<Flow>& flows, double valueAtTo,
           double ratePercent) {
  const double g = 1 + ratePercent / 100;
  auto years = [&](const Time& t) { return static_cast<double>(t.Unix() - from.Unix()) / 86400 / 365; };
  double sum = valueAtTo * std::pow(g, -years(to));
  for (const Flow& f : flows) sum += (f.out - f.in) * std::pow(g, -years(f.at));
  return sum;
}

// Buy 10 @100 on 2023-01-02; price 120 and a buy of 10 @120 on 2023-07-03;
// price 108 on 2024-01-02.
Market workedExample() {
  Market m;
  m.changes = {{day(2023, 1, 2), "ABC", 10}, {day(2023, 7, 3), "ABC", 10}};
  m.prices = {{day(2023, 1, 2), "ABC", 100}, {day(2023, 7, 3), "ABC", 120},
              {day(2024, 1, 2), "ABC", 108}};
  return m;
}
const std::vector<Flow> kWorkedFlows = {{day(2023, 1, 2), 1000, 0}, {day(2023, 7, 3), 1200, 0}};

TEST(Returns, WorkedExample) {
  const Market m = workedExample();
  const Performance p = m.measure(day(2023, 1, 2), day(2024, 1, 2), Step::Month, kWorkedFlows);
  expectNear(p.timeWeightedPercent, 8.0, "time-weighted");
  expectNear(p.simplePercent, (2160.0 - 2200.0) / 2200.0 * 100, "simple");
  ASSERT_TRUE(p.moneyWeightedPercent.has_value());
  EXPECT_NEAR(*p.moneyWeightedPercent, -2.49, 0.005);
  EXPECT_NEAR(npv(day(2023, 1, 2), day(2024, 1, 2), kWorkedFlows, 2160, *p.moneyWeightedPercent),
              0, 1e-8);
  // As the page shows them, to two decimals.
  EXPECT_EQ(std::round(*p.timeWeightedPercent * 100) / 100, 8.00);
  EXPECT_EQ(std::round(*p.moneyWeightedPercent * 100) / 100, -2.49);
  EXPECT_EQ(std::round(*p.simplePercent * 100) / 100, -1.82);
}

TEST(Returns, WorkedExampleMonthlySeries) {
  const Market m = workedExample();
  const Performance p = m.measure(day(2023, 1, 2), day(2024, 1, 2), Step::Month, kWorkedFlows);
  // The end of each month of 2023, then the period's end.
  ASSERT_EQ(p.series.size(), 13u);
  EXPECT_EQ(p.series[0].date, at(2023, 1, 31, 23, 59, 59));
  EXPECT_EQ(p.series[11].date, at(2023, 12, 31, 23, 59, 59));
  EXPECT_EQ(p.series[12].date, day(2024, 1, 2));
  for (size_t i = 0; i < 12; ++i) {
    const bool second = i >= 6;  // from July on
    expectNear(p.series[i].value, second ? 2400 : 1000, "monthly value");
    EXPECT_DOUBLE_EQ(p.series[i].netInvested, second ? 2200 : 1000) << i;
  }
  expectNear(p.series[12].value, 2160, "final value");
  EXPECT_DOUBLE_EQ(p.series[12].netInvested, 2200);
}

TEST(Returns, DividendFeeAndSale) {
  // Buy 10 @100 with a fee of 5; a dividend of 20 net while the price is
  // 110; sell 5 @120 with a fee of 2; price 130 at the end.
  Market m;
  m.changes = {{day(2023, 1, 2), "ABC", 10}, {day(2023, 7, 3), "ABC", -5}};
  m.prices = {{day(2023, 1, 2), "ABC", 100}, {day(2023, 4, 3), "ABC", 110},
              {day(2023, 7, 3), "ABC", 120}, {day(2024, 1, 2), "ABC", 130}};
  const std::vector<Flow> flows = {{day(2023, 1, 2), 1005, 0},
                                   {day(2023, 4, 3), 0, 20},
                                   {day(2023, 7, 3), 0, 5 * 120 - 2}};
  const Time from = day(2023, 1, 2), to = day(2024, 1, 2);
  const Performance p = m.measure(from, to, Step::Week, flows);
  // The dividend is a gain, the sale alone is neither, its fee a loss.
  const double links = (1100.0 + 20) / 1000 * ((600.0 + 598) / 1100) * (650.0 / 600);
  expectNear(p.timeWeightedPercent, (links - 1) * 100, "time-weighted");
  expectNear(p.simplePercent, (650.0 + 20 + 598 - 1005) / 1005 * 100, "simple");
  ASSERT_TRUE(p.moneyWeightedPercent.has_value());
  EXPECT_GT(*p.moneyWeightedPercent, 0);
  EXPECT_NEAR(npv(from, to, flows, 650, *p.moneyWeightedPercent), 0, 1e-8);

  // A sale's fee taken in a sub-period of its own shows as its loss.
  const std::vector<Flow> feeOnly = {{from, 1000, 0}, {day(2023, 2, 1), 0, 1000 - 3}};
  Market flat;
  flat.changes = {{from, "ABC", 10}, {day(2023, 2, 1), "ABC", -10}};
  flat.prices = {{from, "ABC", 100}};
  const Performance q = flat.measure(from, day(2023, 3, 1), Step::Month, feeOnly);
  expectNear(q.timeWeightedPercent, (997.0 / 1000 - 1) * 100, "fee as loss");
}

TEST(Returns, TwoCurrenciesWithMovingRates) {
  // Base EUR; ABC trades in USD, XYZ in EUR.
  Market m;
  m.currency = {{"ABC", "USD"}};
  m.rates = {{day(2023, 1, 2), "USD", 0.90}, {day(2023, 7, 3), "USD", 0.95},
             {day(2024, 1, 2), "USD", 0.92}};
  m.changes = {{day(2023, 1, 2), "ABC", 10}, {day(2023, 3, 1), "XYZ", 5}};
  m.prices = {{day(2023, 1, 2), "ABC", 100}, {day(2023, 3, 1), "XYZ", 200},
              {day(2023, 7, 3), "ABC", 110}, {day(2024, 1, 2), "ABC", 120},
              {day(2024, 1, 2), "XYZ", 210}};
  // Each buy converted at its own date.
  const std::vector<Flow> flows = {{day(2023, 1, 2), 10 * 100 * 0.90, 0},
                                   {day(2023, 3, 1), 5 * 200, 0}};
  const Time from = day(2023, 1, 2), to = day(2024, 1, 2);
  const Performance p = m.measure(from, to, Step::Month, flows);
  const double end = 10 * 120 * 0.92 + 5 * 210;
  const double mid = 10 * 100 * 0.90 + 5 * 200;
  expectNear(p.timeWeightedPercent, ((mid - 1000) / 900.0 * (end / mid) - 1) * 100, "time-weighted");
  expectNear(p.simplePercent, (end - 1900) / 1900 * 100, "simple");
  ASSERT_TRUE(p.moneyWeightedPercent.has_value());
  EXPECT_NEAR(npv(from, to, flows, end, *p.moneyWeightedPercent), 0, 1e-8);
  // July's end sees the new price at the new rate.
  ASSERT_GE(p.series.size(), 7u);
  EXPECT_EQ(p.series[6].date, at(2023, 7, 31, 23, 59, 59));
  expectNear(p.series[6].value, 10 * 110 * 0.95 + 5 * 200, "July value");
  EXPECT_DOUBLE_EQ(p.series[6].netInvested, 1900);
  // January's end: only the USD buy, at January's rate.
  expectNear(p.series[0].value, 900, "January value");
}

TEST(Returns, NoFlowsGivesNoFigures) {
  Market m;
  const Performance p = m.measure(day(2023, 1, 1), day(2023, 1, 3), Step::Day, {});
  EXPECT_FALSE(p.timeWeightedPercent);
  EXPECT_FALSE(p.moneyWeightedPercent);
  EXPECT_FALSE(p.simplePercent);
  ASSERT_EQ(p.series.size(), 3u);
  for (const auto& point : p.series) {
    expectNear(point.value, 0, "empty value");
    EXPECT_EQ(point.netInvested, 0);
  }
}

TEST(Returns, SubPeriodsStartingAtZeroAreSkipped) {
  // Starting a month before the first buy changes nothing.
  const Market m = workedExample();
  const Performance early = m.measure(day(2022, 12, 1), day(2024, 1, 2), Step::Month, kWorkedFlows);
  expectNear(early.timeWeightedPercent, 8.0, "time-weighted from before the first trade");

  // Sold out in between, bought back later: the flat stretch is skipped.
  Market out;
  out.changes = {{day(2023, 1, 2), "ABC", 10}, {day(2023, 3, 1), "ABC", -10},
                 {day(2023, 6, 1), "ABC", 10}};
  out.prices = {{day(2023, 1, 2), "ABC", 100}, {day(2023, 3, 1), "ABC", 110},
                {day(2023, 6, 1), "ABC", 90}, {day(2023, 9, 1), "ABC", 99}};
  const std::vector<Flow> flows = {{day(2023, 1, 2), 1000, 0},
                                   {day(2023, 3, 1), 0, 1100},
                                   {day(2023, 6, 1), 900, 0}};
  const Performance p = out.measure(day(2023, 1, 2), day(2023, 9, 1), Step::Month, flows);
  expectNear(p.timeWeightedPercent, (1.1 * 1.1 - 1) * 100, "time-weighted");

  // Every sub-period at 0: nothing to measure.
  const std::vector<Mark> zeros = {{day(2023, 1, 1), 0, 0, 0.0}, {day(2023, 2, 1), 0, 0, 0.0}};
  EXPECT_FALSE(TimeWeightedPercent(zeros));
}

TEST(Returns, FeesPaidWhileFlatCountInTheNextSubPeriod) {
  // Buy 10 @100 with a fee of 5 on 2024-01-02; price 100 at the end: the
  // fee is the whole loss.
  Market m;
  m.changes = {{day(2024, 1, 2), "ABC", 10}};
  m.prices = {{day(2024, 1, 2), "ABC", 100}};
  const std::vector<Flow> first = {{day(2024, 1, 2), 1005, 0, 5}};
  const Performance p = m.measure(day(2024, 1, 2), day(2024, 12, 31), Step::Month, first);
  expectNear(p.timeWeightedPercent, (1000.0 / 1005 - 1) * 100, "first buy's fee");
  EXPECT_EQ(std::round(*p.timeWeightedPercent * 100) / 100, -0.50);
  // The same from a month before: the sub-period before the buy is flat.
  const Performance early = m.measure(day(2023, 12, 1), day(2024, 12, 31), Step::Month, first);
  expectNear(early.timeWeightedPercent, (1000.0 / 1005 - 1) * 100, "from before the buy");

  // Sold out, then bought back with a fee of 9: that fee counts too; the
  // sale's own fee stays in the sub-period it ends.
  Market out;
  out.changes = {{day(2023, 1, 2), "ABC", 10}, {day(2023, 3, 1), "ABC", -10}, {day(2023, 6, 1), "ABC", 10}};
  out.prices = {{day(2023, 1, 2), "ABC", 100}, {day(2023, 3, 1), "ABC", 110},
                {day(2023, 6, 1), "ABC", 90}, {day(2023, 9, 1), "ABC", 99}};
  const std::vector<Flow> flows = {{day(2023, 1, 2), 1000, 0},
                                   {day(2023, 3, 1), 0, 1100 - 4, 4},
                                   {day(2023, 6, 1), 909, 0, 9}};
  const Performance q = out.measure(day(2023, 1, 2), day(2023, 9, 1), Step::Month, flows);
  expectNear(q.timeWeightedPercent, (1096.0 / 1000 * (990.0 / 909) - 1) * 100, "buy back's fee");
}

TEST(Returns, AnnualAndPeriodFigures) {
  // A year and a half at a cumulative +21 % is +13.56 % a year.
  Market m;
  m.changes = {{day(2023, 1, 1), "ABC", 10}};
  m.prices = {{day(2023, 1, 1), "ABC", 100}, {day(2024, 7, 2), "ABC", 121}};
  const Time to = day(2024, 7, 2);  // 548 days on
  const Performance p = m.measure(day(2023, 1, 1), to, Step::Month, {{day(2023, 1, 1), 1000, 0}});
  expectNear(p.timeWeightedPercent, 21, "cumulative");
  expectNear(p.timeWeightedAnnualPercent, (std::pow(1.21, 365.0 / 548) - 1) * 100, "per year");
  // The money-weighted rate is per year; over the window it is the 21 % again.
  expectNear(p.moneyWeightedPeriodPercent, 21, "money-weighted over the window");

  // Under 365 days no yearly figure; the period one is still there.
  const Performance shortWindow =
      m.measure(day(2023, 1, 1), day(2023, 12, 31), Step::Month, {{day(2023, 1, 1), 1000, 0}});
  EXPECT_FALSE(shortWindow.timeWeightedAnnualPercent);
  expectNear(shortWindow.moneyWeightedPeriodPercent, 0, "flat window");
  EXPECT_FALSE(domain::returns::AnnualPercent(-150, 400));  // lost more than everything
  EXPECT_FALSE(domain::returns::PeriodPercent(10, 0));
}

TEST(Returns, MissingValueGivesNoFigures) {
  Market m = workedExample();
  m.currency = {{"ABC", "SEK"}};  // and no SEK rate at all
  const Performance p = m.measure(day(2023, 1, 2), day(2024, 1, 2), Step::Month, kWorkedFlows);
  EXPECT_FALSE(p.timeWeightedPercent);
  EXPECT_FALSE(p.moneyWeightedPercent);
  EXPECT_FALSE(p.simplePercent);
  ASSERT_FALSE(p.series.empty());
  EXPECT_FALSE(p.series.back().value);
  EXPECT_DOUBLE_EQ(p.series.back().netInvested, 2200);
}

TEST(Returns, OpeningValueCountsAsBroughtIn) {
  // From mid-way: the holdings' value at the start is money brought in then.
  const Market m = workedExample();
  const Time from = day(2023, 4, 1), to = day(2024, 1, 2);
  const std::vector<Flow> flows = {{from, 1000, 0}, {day(2023, 7, 3), 1200, 0}};
  const Performance p = m.measure(from, to, Step::Month, flows);
  expectNear(p.timeWeightedPercent, 8.0, "time-weighted");
  expectNear(p.simplePercent, -40.0 / 2200 * 100, "simple");
  EXPECT_EQ(p.series.front().date, at(2023, 4, 30, 23, 59, 59));
}

TEST(Returns, MoneyWeightedEdges) {
  const Time t0 = day(2020, 1, 1);
  const Time t1 = day(2020, 12, 31);  // 365 days on
  const Time t2 = day(2021, 12, 31);  // 730 days on

  // Everything lost: -100 % lies outside the range, so no rate solves it.
  EXPECT_FALSE(MoneyWeightedPercent(t0, t1, std::vector<Flow>{{t0, 1000, 0}}, 0));
  // Only money in, never anything back: no solution either.
  EXPECT_FALSE(MoneyWeightedPercent(t0, t1, std::vector<Flow>{{t0, 1000, 0}, {t1, 5, 0}}, 0));
  // All flows at one instant: the sum does not depend on the rate.
  EXPECT_FALSE(MoneyWeightedPercent(t0, t0, std::vector<Flow>{{t0, 1000, 0}}, 1000));
  // Doubling in a year is +100 %; halving is -50 %.
  expectNear(MoneyWeightedPercent(t0, t1, std::vector<Flow>{{t0, 1000, 0}}, 2000), 100, "double");
  expectNear(MoneyWeightedPercent(t0, t1, std::vector<Flow>{{t0, 1000, 0}}, 500), -50, "half");
  // A 20,000-fold gain in a year lies beyond +10,000 %.
  EXPECT_FALSE(MoneyWeightedPercent(t0, t1, std::vector<Flow>{{t0, 1, 0}}, 20000));
  // Two rates solve -100, +230, -132: 10 % and 20 %; the one nearer 0 wins.
  const std::vector<Flow> twoRoots = {{t0, 100, 0}, {t1, 0, 230}, {t2, 132, 0}};
  expectNear(MoneyWeightedPercent(t0, t2, twoRoots, 0), 10, "two roots");
  // Buy 10 @10.7217, sell 20 @10.6075 half a year on (short 10), price 10
  // a year on: the roots are -40 % and +45 %; nearer 0 in r is -40 %,
  // although +45 % is nearer in log(1 + r).
  const Time half = Time::FromCivil(2023, 7, 2, 12, 0, 0, 0, 0);
  const std::vector<Flow> shortSale = {{day(2023, 1, 1), 107.217, 0}, {half, 0, 212.15}};
  const auto mwr = MoneyWeightedPercent(day(2023, 1, 1), day(2024, 1, 1), shortSale, -100);
  ASSERT_TRUE(mwr.has_value());
  EXPECT_EQ(std::round(*mwr * 10) / 10, -40.0);
  // A flat outcome is exactly 0.
  expectNear(MoneyWeightedPercent(t0, t1, std::vector<Flow>{{t0, 1000, 0}}, 1000), 0, "flat");
  // Fifty years at 7 %: far-off flows neither overflow nor vanish.
  const Time t50 = Time::FromUnix(t0.Unix() + int64_t{50} * 365 * 86400, 0);
  expectNear(MoneyWeightedPercent(t0, t50, std::vector<Flow>{{t0, 1000, 0}}, 1000 * std::pow(1.07, 50)),
             7, "fifty years");
}

TEST(Returns, SimplePercent) {
  expectNear(SimplePercent(1000, 0, 1100), 10, "gain");
  expectNear(SimplePercent(1000, 200, 700), -10, "with money taken out");
  EXPECT_FALSE(SimplePercent(0, 0, 0));
  EXPECT_FALSE(SimplePercent(0, 100, 0));
}

TEST(Returns, ValueAskedOnceAscending) {
  const Market m = workedExample();
  std::vector<Time> asked;
  const auto p = Measure(day(2023, 1, 2), day(2023, 7, 5), Step::Week, kWorkedFlows,
                         [&](const Time& t) {
                           asked.push_back(t);
                           return m.valueAt(t);
                         });
  ASSERT_FALSE(asked.empty());
  for (size_t i = 1; i < asked.size(); ++i) {
    EXPECT_TRUE(asked[i - 1].Before(asked[i])) << "call " << i;
  }
  // The start, the July buy, and one per week end and the period's end.
  EXPECT_EQ(asked.size(), p.series.size() + 2);
}

// Flows handed over as two lists (those kept by an earlier measurement,
// then the rest) give the figures of the same flows as one list, split
// anywhere, and also when the second list starts before the first ends.
TEST(Returns, TwoListsOfFlowsMeasureAsOne) {
  Market m;
  m.changes = {{day(2023, 1, 2), "ABC", 10}, {day(2023, 3, 1), "ABC", 5}, {day(2023, 7, 3), "ABC", -4}};
  m.prices = {{day(2023, 1, 2), "ABC", 100}, {day(2023, 3, 1), "ABC", 104}, {day(2023, 7, 3), "ABC", 120},
              {day(2024, 1, 2), "ABC", 108}};
  const std::vector<Flow> flows = {{day(2023, 1, 2), 1000, 0, 2},
                                   {day(2023, 3, 1), 520, 0},
                                   {day(2023, 3, 1), 0, 15},
                                   {day(2023, 7, 3), 0, 480, 1}};
  const Time from = day(2023, 1, 2), to = day(2024, 1, 2);
  const auto shown = [](const Performance& p) {
    const auto num = [](const std::optional<double>& v) { return v ? std::to_string(*v) : std::string("-"); };
    std::string out = num(p.simplePercent) + " " + num(p.timeWeightedPercent) + " " + num(p.moneyWeightedPercent);
    for (const auto& s : p.series) out += " " + num(s.value) + "/" + std::to_string(s.netInvested) + "/" + num(s.timeWeightedIndex);
    return out;
  };
  const auto valueAt = [&](const Time& t) { return m.valueAt(t); };
  const std::string whole = shown(Measure(from, to, Step::Month, flows, valueAt));
  const std::span<const Flow> all(flows);
  for (size_t k = 0; k <= flows.size(); ++k) {
    EXPECT_EQ(shown(Measure(from, to, Step::Month, all.first(k), all.subspan(k), valueAt)), whole) << "split at " << k;
  }
  // The later list first: sorted back into one.
  EXPECT_EQ(shown(Measure(from, to, Step::Month, all.subspan(2), all.first(2), valueAt)), whole);
}

TEST(Returns, TimeWeightedIndexChainsUpToEachPoint) {
  // Buy 10 @100 on 2024-01-02, price 110 on the 4th, sell 5 @110 on the
  // 5th, price 121 on the 6th: +10 % to the sale, +10 % after it.
  Market m;
  m.changes = {{day(2024, 1, 2), "ABC", 10}, {day(2024, 1, 5), "ABC", -5}};
  m.prices = {{day(2024, 1, 2), "ABC", 100}, {day(2024, 1, 4), "ABC", 110}, {day(2024, 1, 6), "ABC", 121}};
  const std::vector<Flow> flows = {{day(2024, 1, 2), 1000, 0}, {day(2024, 1, 5), 0, 550}};
  const Performance p = m.measure(day(2024, 1, 2), day(2024, 1, 6), Step::Day, flows);
  const double want[] = {100, 100, 110, 110, 121};  // the ends of the 2nd to 5th, then the 6th
  ASSERT_EQ(p.series.size(), std::size(want));
  for (size_t i = 0; i < p.series.size(); ++i) expectNear(p.series[i].timeWeightedIndex, want[i], "index");
  expectNear(p.timeWeightedPercent, 21, "the last point is the whole chain");

  // The worked example by month: flat to June, +20 % from July, 108 at the end.
  const Performance worked = workedExample().measure(day(2023, 1, 2), day(2024, 1, 2), Step::Month, kWorkedFlows);
  ASSERT_EQ(worked.series.size(), 13u);
  for (size_t i = 0; i < 12; ++i) expectNear(worked.series[i].timeWeightedIndex, i >= 6 ? 120 : 100, "monthly");
  expectNear(worked.series.back().timeWeightedIndex, 100 + *worked.timeWeightedPercent, "end");

  // The first buy's fee is in the first sub-period at every point.
  Market fee;
  fee.changes = {{day(2024, 1, 2), "ABC", 10}};
  fee.prices = {{day(2024, 1, 2), "ABC", 100}};
  const Performance f = fee.measure(day(2024, 1, 1), day(2024, 1, 3), Step::Day, {{day(2024, 1, 2), 1005, 0, 5}});
  ASSERT_EQ(f.series.size(), 3u);
  expectNear(f.series[0].timeWeightedIndex, 100, "before the buy");
  expectNear(f.series[1].timeWeightedIndex, 1000.0 / 1005 * 100, "after it");
  expectNear(f.series[2].timeWeightedIndex, 1000.0 / 1005 * 100, "at the end");

  // A value missing from some point on (XYZ, bought in September, has no
  // price) leaves the index unknown from there.
  Market gap = workedExample();
  gap.changes.push_back({day(2023, 9, 1), "XYZ", 1});
  std::vector<Flow> gapFlows = kWorkedFlows;
  gapFlows.push_back({day(2023, 9, 1), 50, 0});
  const Performance g = gap.measure(day(2023, 1, 2), day(2024, 1, 2), Step::Month, gapFlows);
  ASSERT_EQ(g.series.size(), 13u);
  for (size_t i = 0; i < 8; ++i) expectNear(g.series[i].timeWeightedIndex, i >= 6 ? 120 : 100, "before the gap");
  for (size_t i = 8; i < 13; ++i) EXPECT_FALSE(g.series[i].timeWeightedIndex) << i;
  // No flows: no index.
  for (const auto& point : m.measure(day(2024, 1, 2), day(2024, 1, 6), Step::Day, {}).series) {
    EXPECT_FALSE(point.timeWeightedIndex);
  }
}

TEST(StepEnds, Calendars) {
  struct Case {
    const char* name;
    Time from, to;
    Step step;
    std::vector<Time> want;
  };
  const Case cases[] = {
      {"days", at(2024, 2, 27, 10, 0, 0), at(2024, 3, 1, 12, 0, 0), Step::Day,
       {at(2024, 2, 27, 23, 59, 59), at(2024, 2, 28, 23, 59, 59), at(2024, 2, 29, 23, 59, 59),
        at(2024, 3, 1, 12, 0, 0)}},
      {"to on a day's last second", day(2024, 1, 1), at(2024, 1, 2, 23, 59, 59), Step::Day,
       {at(2024, 1, 1, 23, 59, 59), at(2024, 1, 2, 23, 59, 59)}},
      {"one step", at(2024, 1, 1, 8, 0, 0), at(2024, 1, 1, 9, 0, 0), Step::Day,
       {at(2024, 1, 1, 9, 0, 0)}},
      {"same instant", day(2024, 1, 1), day(2024, 1, 1), Step::Month, {day(2024, 1, 1)}},
      // 2024-01-03 is a Wednesday; weeks end on Sundays.
      {"weeks", day(2024, 1, 3), day(2024, 1, 20), Step::Week,
       {at(2024, 1, 7, 23, 59, 59), at(2024, 1, 14, 23, 59, 59), day(2024, 1, 20)}},
      {"week from a Sunday", day(2024, 1, 7), day(2024, 1, 9), Step::Week,
       {at(2024, 1, 7, 23, 59, 59), day(2024, 1, 9)}},
      {"months across a year", day(2023, 11, 15), day(2024, 2, 10), Step::Month,
       {at(2023, 11, 30, 23, 59, 59), at(2023, 12, 31, 23, 59, 59), at(2024, 1, 31, 23, 59, 59),
        day(2024, 2, 10)}},
      {"days at the start's offset", at(2024, 1, 1, 22, 0, 0, 3600), at(2024, 1, 2, 23, 30, 0, 3600),
       Step::Day, {at(2024, 1, 1, 23, 59, 59, 3600), at(2024, 1, 2, 23, 30, 0, 3600)}},
      {"from after to", day(2024, 1, 2), day(2024, 1, 1), Step::Day, {}},
  };
  for (const Case& c : cases) {
    const auto got = StepEnds(c.from, c.to, c.step);
    ASSERT_EQ(got.size(), c.want.size()) << c.name;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].CompareInstant(c.want[i]), std::strong_ordering::equal) << c.name << " #" << i;
    }
  }
}

TEST(StepEnds, TenYearsOfDays) {
  const auto ends = StepEnds(day(2014, 1, 1), day(2024, 1, 1), Step::Day);
  // 3652 days (three leap days) and the period's end.
  ASSERT_EQ(ends.size(), 3653u);
  EXPECT_EQ(ends[3651], at(2023, 12, 31, 23, 59, 59));
}


// The rate search as it was before the grid's signs came cheaper: every
// point of the walk evaluated in full. The search must give its bits.
namespace full_walk {
using domain::returns::Flow;
using platform::timetext::Time;
constexpr double kSecondsPerYear = 86400.0 * 365.0;
// The rates a money-weighted return may take, as growth factors 1 + r.
constexpr double kMinGrowth = 1 - 0.9999;
constexpr double kMaxGrowth = 1 + 100.0;
// Cell width on the log-growth axis in which sign changes are looked for:
// roots closer together than this can hide each other.
constexpr double kGridStep = 0.05;

double yearsBetween(const Time& from, const Time& at) {
  const double secs = static_cast<double>(at.Unix() - from.Unix()) +
                      (at.Nanosecond() - from.Nanosecond()) / 1e9;
  return secs / kSecondsPerYear;
}
// A cash flow as the rate search sees it: signed, at years from the start.
struct Dated {
  double years;
  double amount;
};

double scaledNpv(std::span<const Dated> flows, double x, double tMax) {
  double sum = 0;
  for (const Dated& f : flows) {
    const double e = x >= 0 ? -x * f.years : x * (tMax - f.years);
    sum += f.amount * std::exp(e);
  }
  return sum;
}
int signOf(double v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }
template <class F>
double solveBracket(const F& f, double a, double fa, double b, double fb) {
  int side = 0;
  for (int iter = 0; iter < 200; ++iter) {
    double c = (a * fb - b * fa) / (fb - fa);
    if (!(c > a && c < b)) c = a + (b - a) / 2;
    const double fc = f(c);
    if (fc == 0) return c;
    if (signOf(fc) == signOf(fb)) {
      b = c;
      fb = fc;
      if (side == -1) fa /= 2;
      side = -1;
    } else {
      a = c;
      fa = fc;
      if (side == 1) fb /= 2;
      side = 1;
    }
    if (b - a <= 1e-15 * (1 + std::abs(a))) break;
  }
  return a + (b - a) / 2;
}

std::optional<double> oneEvaluationAPoint(const Time& from, const Time& to,
                                           std::span<const Flow> flows, double valueAtTo) {
  std::vector<Dated> dated;
  dated.reserve(flows.size() + 1);
  bool dependsOnRate = false;
  for (const Flow& f : flows) {
    const double amount = f.out - f.in;
    if (amount == 0) continue;
    const double years = yearsBetween(from, f.at);
    dated.push_back(Dated{years, amount});
    dependsOnRate = dependsOnRate || years != 0;
  }
  if (valueAtTo != 0) {
    const double years = yearsBetween(from, to);
    dated.push_back(Dated{years, valueAtTo});
    dependsOnRate = dependsOnRate || years != 0;
  }
  if (!dependsOnRate) return std::nullopt;
  double tMax = 0;
  for (const Dated& d : dated) tMax = std::max(tMax, d.years);
  auto f = [&](double x) { return scaledNpv(dated, x, tMax); };

  // Walk the grid outward from a rate of 0, always on the side that has
  // covered the smaller distance in r, until both sides have covered the
  // distance of the nearest root found: a root on the other side can be
  // nearer in r though farther in log growth (-40 % against +45 %).
  const double lo = std::log(kMinGrowth);
  const double hi = std::log(kMaxGrowth);
  const double f0 = f(0);
  if (f0 == 0) return 0.0;
  std::optional<double> best;
  auto consider = [&best](double x) {
    if (!best || std::abs(std::expm1(x)) < std::abs(std::expm1(*best))) best = x;
  };
  double upX = 0, upF = f0, downX = 0, downF = f0;
  while (upX < hi || downX > lo) {
    const double upR = std::expm1(upX), downR = -std::expm1(downX);
    if (best) {
      const double reach = std::abs(std::expm1(*best));
      if ((upX >= hi || upR >= reach) && (downX <= lo || downR >= reach)) break;
    }
    if (upX < hi && (downX <= lo || upR <= downR)) {
      const double x = std::min(hi, upX + kGridStep);
      const double fx = f(x);
      if (fx == 0) {
        consider(x);
      } else if (signOf(fx) != signOf(upF)) {
        consider(solveBracket(f, upX, upF, x, fx));
      }
      upX = x;
      upF = fx;
    } else {
      const double x = std::max(lo, downX - kGridStep);
      const double fx = f(x);
      if (fx == 0) {
        consider(x);
      } else if (signOf(fx) != signOf(downF)) {
        consider(solveBracket(f, x, fx, downX, downF));
      }
      downX = x;
      downF = fx;
    }
  }
  // The interval is open: a root on its very edge is no answer.
  if (!best || *best <= lo || *best >= hi) return std::nullopt;
  return std::expm1(*best) * 100;
}
}  // namespace full_walk

TEST(Returns, MoneyWeightedCheapGridSignsGiveTheFullWalksBits) {
  std::mt19937_64 rnd(5);
  const auto uniform = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rnd); };
  const Time t0 = day(2020, 1, 1);
  int cases = 0, onGrid = 0;
  for (int c = 0; c < 400; ++c) {
    const double horizon = c % 10 == 0 ? 40 : uniform(0.2, 6);  // years
    const Time to = Time::FromUnix(t0.Unix() + static_cast<int64_t>(horizon * 365 * 86400), 0, 0);
    std::vector<Flow> flows;
    const int n = 64 + static_cast<int>(rnd() % 1500);
    for (int i = 0; i < n; ++i) {
      const Time at = Time::FromUnix(t0.Unix() + static_cast<int64_t>(uniform(0, horizon) * 365 * 86400), 0, 0);
      const double amount = std::exp(uniform(0, 9));
      if (rnd() % 3 == 0) {
        flows.push_back(Flow{at, 0, amount});
      } else {
        flows.push_back(Flow{at, amount, 0});
      }
    }
    std::sort(flows.begin(), flows.end(), [](const Flow& a, const Flow& b) { return a.at.Before(b.at); });
    double value = 0;
    for (const Flow& f : flows) value += f.in - f.out;
    value *= uniform(0.05, 3);  // losses and gains of every size
    if (c % 4 == 1) {
      // A root on a point of the grid (up to rounding): the sign there is
      // left to the full evaluation.
      const int k = 1 + static_cast<int>(rnd() % 8);
      double x = 0;
      for (int i = 0; i < k; ++i) x += 0.05;
      if (rnd() % 2 == 0) x = -x;
      double npv = 0;
      const auto years = [&](const Time& t) { return static_cast<double>(t.Unix() - t0.Unix()) / (86400.0 * 365.0); };
      for (const Flow& f : flows) npv += (f.out - f.in) * std::exp(-x * years(f.at));
      value = -npv * std::exp(x * years(to));
      ++onGrid;
    }
    const auto want = full_walk::oneEvaluationAPoint(t0, to, flows, value);
    const auto got = MoneyWeightedPercent(t0, to, flows, value);
    ASSERT_EQ(want.has_value(), got.has_value()) << "case " << c;
    if (want) {
      EXPECT_EQ(std::bit_cast<uint64_t>(*want), std::bit_cast<uint64_t>(*got)) << "case " << c << ": " << *want;
    }
    ++cases;
  }
  EXPECT_GT(onGrid, 50);
}

}  // namespace
