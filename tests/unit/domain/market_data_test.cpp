// Lookups through a cursor must find what a lookup by name finds, at any
// walk of instants: forward as a sweep goes, and back.
#include "domain/market_data.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using domain::MarketData;
using platform::timetext::Time;

Time at(int day, int hour = 12) { return Time::FromCivil(2024, 1, 1 + day, hour, 0, 0, 0, 0); }

TEST(MarketDataCursor, FindsWhatALookupByNameFinds) {
  std::mt19937 rnd(11);
  const auto pick = [&](int n) { return static_cast<int>(rnd() % static_cast<unsigned>(n)); };
  std::vector<model::ExchangeRate> rates;
  for (int d = 10; d < 90; d += 1 + pick(9)) rates.push_back(model::ExchangeRate{0, "EUR", 1 + pick(100) / 100.0, at(d)});
  MarketData md("USD", rates);
  md.AddSplit(model::Split{.ID = 1, .Symbol = "AAA", .Date = at(40), .From = 1, .To = 4});
  md.AddSplit(model::Split{.ID = 2, .Symbol = "AAA", .Date = at(60, 0), .From = 3, .To = 2});
  // Stored prices, trades at the same instants (the stored ones win), and
  // a company price that counts only before the first stored one.
  for (int d = 5; d < 100; d += 1 + pick(6)) {
    md.AddPrice("AAA", 10 + pick(90), at(d), pick(2) == 0);
    if (pick(3) == 0) md.AddPrice("AAA", 1 + pick(9), at(d), true);
  }
  md.AddCompanyPrice("AAA", 55, at(2));
  md.AddCompanyPrice("BBB", 7, at(20));
  md.AddPrice("BBB", 8, at(30), false);

  for (const char* symbol : {"AAA", "BBB", "ZZZ"}) {
    MarketData::PriceCursor price = md.PriceCursorOf(symbol);
    for (int step = 0; step < 400; ++step) {
      // Mostly forward, sometimes back, sometimes the same instant again.
      const Time t = step % 50 == 49 ? at(pick(100), pick(24)) : at(step / 4, (step % 4) * 6);
      const auto want = md.PriceAt(symbol, t);
      const auto got = md.PriceAt(price, t);
      ASSERT_EQ(want.has_value(), got.has_value()) << symbol << " step " << step;
      if (want) {
        EXPECT_EQ(want->Price, got->Price) << symbol << " step " << step;
        EXPECT_TRUE(want->Date.CompareInstant(got->Date) == 0) << symbol << " step " << step;
      }
    }
  }
  for (const char* code : {"EUR", "USD", "GBP"}) {
    MarketData::RateCursor rate = md.RateCursorOf(code);
    for (int step = 0; step < 400; ++step) {
      const Time t = step % 50 == 49 ? at(pick(100), pick(24)) : at(step / 4, (step % 4) * 6);
      EXPECT_EQ(md.RateAt(code, t), md.RateAt(rate, t)) << code << " step " << step;
    }
  }
}

}  // namespace
