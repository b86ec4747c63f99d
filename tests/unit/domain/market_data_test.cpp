// Lookups through a cursor must find what a lookup by name finds, at any
// walk of instants: forward as a sweep goes, and back.
#include "domain/market_data.h"

#include <gtest/gtest.h>

#include <memory>

#include <algorithm>
#include <random>
#include <unordered_map>
#include <string>
#include <vector>

namespace {

using domain::MarketData;
using platform::timetext::Time;

// Counts days from 0 for 1 January 2024. Days past the end of January go in as January 32 and up,
// relying on FromCivil to carry them into later months: at(40) is 10 February.
Time at(int day, int hour = 12) { return Time::FromCivil(2024, 1, 1 + day, hour, 0, 0, 0, 0); }

TEST(MarketDataCursor, FindsWhatALookupByNameFinds) {
  std::mt19937 rnd(11);
  const auto pick = [&](int n) { return static_cast<int>(rnd() % static_cast<unsigned>(n)); };
  std::vector<model::ExchangeRate> rates;
  // The first rate is dated day 10 and the gaps are 1 to 9 days, so the walk below also asks for
  // instants before any EUR rate and for several instants between two rates.
  for (int d = 10; d < 90; d += 1 + pick(9)) rates.push_back(model::ExchangeRate{0, "EUR", 1 + pick(100) / 100.0, at(d)});
  MarketData md("USD", rates);
  md.AddSplit(model::Split{.ID = 1, .Symbol = "AAA", .Date = at(40), .From = 1, .To = 4});
  // This split falls at midnight while prices fall at noon, so a price of the same day comes after
  // it. The split on day 40 is at noon and can share its instant with a price.
  md.AddSplit(model::Split{.ID = 2, .Symbol = "AAA", .Date = at(60, 0), .From = 3, .To = 2});
  // Stored prices, trades at the same instants (the stored ones win), and
  // a company price that counts only before the first stored one.
  for (int d = 5; d < 100; d += 1 + pick(6)) {
    // The last argument marks a stored price, true here about half the time. The extra point below
    // is always stored, so an instant may hold a trade and a stored price or two stored ones.
    md.AddPrice("AAA", 10 + pick(90), at(d), pick(2) == 0);
    if (pick(3) == 0) md.AddPrice("AAA", 1 + pick(9), at(d), true);
  }
  md.AddCompanyPrice("AAA", 55, at(2));
  md.AddCompanyPrice("BBB", 7, at(20));
  md.AddPrice("BBB", 8, at(30), false);

  // No point is ever added for ZZZ, so both kinds of lookup must come back empty.
  for (const char* symbol : {"AAA", "BBB", "ZZZ"}) {
    MarketData::PriceCursor price = md.PriceCursorOf(symbol);
    // One cursor serves all 400 steps, so whatever it remembers from one lookup meets the next.
    // The walk goes forward by six hours a step, and step 49 of each fifty jumps to a random
    // instant, after which the walk resumes where it would have been.
    for (int step = 0; step < 400; ++step) {
      // Mostly forward, sometimes back, sometimes the same instant again.
      const Time t = step % 50 == 49 ? at(pick(100), pick(24)) : at(step / 4, (step % 4) * 6);
      const auto want = md.PriceAt(symbol, t);
      const auto got = md.PriceAt(price, t);
      // Must stop on a mismatch, because the checks below read got whenever want has a value.
      ASSERT_EQ(want.has_value(), got.has_value()) << symbol << " step " << step;
      if (want) {
        EXPECT_EQ(want->Price, got->Price) << symbol << " step " << step;
        EXPECT_TRUE(want->Date.CompareInstant(got->Date) == 0) << symbol << " step " << step;
      }
    }
  }
  // Covers a currency with rates, the base currency itself and one without any rate.
  for (const char* code : {"EUR", "USD", "GBP"}) {
    MarketData::RateCursor rate = md.RateCursorOf(code);
    for (int step = 0; step < 400; ++step) {
      const Time t = step % 50 == 49 ? at(pick(100), pick(24)) : at(step / 4, (step % 4) * 6);
      EXPECT_EQ(md.RateAt(code, t), md.RateAt(rate, t)) << code << " step " << step;
    }
  }
}

// Build appends every point and sorts each series once: it must find what
// adding the same points one at a time finds, ties at one instant (stored
// against trade, equal ones by the order added) and prices converted from
// a trade's currency included.
TEST(MarketDataBuild, FindsWhatAddingOneAtATimeFinds) {
  for (unsigned seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rnd(seed);
    const auto pick = [&](int n) { return static_cast<int>(rnd() % static_cast<unsigned>(n)); };
    std::vector<model::ExchangeRate> rates{{0, "EUR", 1.1, at(0)}, {0, "EUR", 1.3, at(50)}};
    std::vector<model::Split> splits{{.ID = 1, .Symbol = "AAA", .Date = at(30), .From = 1, .To = 2}};
    std::vector<model::Trade> trades;
    for (int i = 0; i < 60; ++i) {
      model::Trade t;
      t.Symbol = pick(3) == 0 ? "BBB" : "AAA";
      t.CurrencyCode = pick(4) == 0 ? "EUR" : "USD";
      t.Price = 1 + pick(500);
      t.Date = at(pick(80), pick(3) * 8);  // few instants: many ties
      trades.push_back(t);
    }
    // The sort may reorder trades of one symbol at the same instant. That does no harm, as both
    // sides below read this one sorted list and so see ties in the same order.
    std::sort(trades.begin(), trades.end(), [](const model::Trade& a, const model::Trade& b) {
      return a.Symbol != b.Symbol ? a.Symbol < b.Symbol : a.Date.Before(b.Date);
    });
    std::vector<model::StoredPrice> prices;
    for (int i = 0; i < 40; ++i) {
      prices.push_back(model::StoredPrice{0, pick(2) == 0 ? "AAA" : "BBB", 1.0 + pick(500), at(pick(80), pick(3) * 8)});
      if (pick(5) == 0) prices.back().FromCompany = true;
    }
    if (seed % 2 == 0) std::shuffle(prices.begin(), prices.end(), rnd);
    // Both symbols are quoted in USD, so a trade in EUR has to be converted before it can serve as
    // a price.
    const std::unordered_map<std::string, std::string> currencies{{"AAA", "USD"}, {"BBB", "USD"}};

    const MarketData built = MarketData::Build("USD", prices, rates, trades, currencies, splits);
    // The reference side repeats by hand what Build gets in one call: rates and splits first, then
    // the trades, then the stored prices.
    MarketData added("USD", rates);
    for (const model::Split& x : splits) added.AddSplit(x);
    for (const model::Trade& t : trades) {
      // A trade in another currency is converted at its own date, and adds no point if Convert
      // gives nothing.
      if (t.CurrencyCode == "USD") {
        added.AddPrice(t.Symbol, t.Price, t.Date, false);
      } else if (auto p = added.Convert(t.Price, t.CurrencyCode, "USD", t.Date)) {
        added.AddPrice(t.Symbol, *p, t.Date, false);
      }
    }
    for (const model::StoredPrice& p : prices) {
      // Company prices take their own route, because they rank differently from stored ones.
      if (p.FromCompany) {
        added.AddCompanyPrice(p.Symbol, p.Price, p.Date);
      } else {
        added.AddPrice(p.Symbol, p.Price, p.Date, true);
      }
    }
    for (const char* symbol : {"AAA", "BBB"}) {
      // Points lie on days 0 to 79 at hours 0, 8 and 16. The lookups hit those hours exactly, add
      // 23 for an instant after the last point of a day, and run two days past the end.
      for (int d = 0; d < 82; ++d) {
        for (int hour : {0, 8, 16, 23}) {
          const auto a = built.PriceAt(symbol, at(d, hour)), b = added.PriceAt(symbol, at(d, hour));
          ASSERT_EQ(a.has_value(), b.has_value()) << symbol << " day " << d << " hour " << hour;
          if (a) {
            EXPECT_EQ(a->Price, b->Price) << symbol << " day " << d << " hour " << hour;
            // Comparing dates as well as prices catches a lookup that picks a different point with
            // the same price.
            EXPECT_TRUE(a->Date == b->Date) << symbol << " day " << d << " hour " << hour;
          }
        }
      }
    }
  }
}

// BuildAfter keeps of the points up to an instant only those a lookup
// after it can find: every lookup after it must find what Build finds.
TEST(MarketDataBuild, AfterAnInstantFindsWhatTheWholeBuildFinds) {
  for (unsigned seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rnd(seed);
    const auto pick = [&](int n) { return static_cast<int>(rnd() % static_cast<unsigned>(n)); };
    std::vector<model::ExchangeRate> rates{{0, "EUR", 1.1, at(0)}, {0, "EUR", 1.3, at(50)}};
    std::vector<model::Split> splits{{.ID = 1, .Symbol = "AAA", .Date = at(30), .From = 1, .To = 2}};
    std::vector<domain::TradeGroup> groups;
    for (const char* symbol : {"AAA", "BBB"}) {
      std::vector<model::Trade> own;
      for (int i = 0; i < 30; ++i) {
        model::Trade t;
        t.ID = static_cast<int64_t>(own.size()) + 1;
        t.Symbol = symbol;
        t.CurrencyCode = pick(4) == 0 ? "GBP" : "USD";  // GBP never converts
        t.Price = 1 + pick(500);
        t.Date = at(pick(80), pick(3) * 8);
        own.push_back(t);
      }
      // A stable sort keeps trades of the same instant in the order of their IDs, which were given
      // out in the order of creation.
      std::stable_sort(own.begin(), own.end(), [](const model::Trade& a, const model::Trade& b) { return a.Date.Before(b.Date); });
      groups.push_back(std::make_shared<const std::vector<model::Trade>>(std::move(own)));
    }
    std::vector<model::StoredPrice> prices;
    for (int i = 0; i < 40; ++i) {
      prices.push_back(model::StoredPrice{0, pick(2) == 0 ? "AAA" : "BBB", 1.0 + pick(500), at(pick(80), pick(3) * 8)});
      if (pick(8) == 0) prices.back().FromCompany = true;
    }
    const std::unordered_map<std::string, std::string> currencies{{"AAA", "USD"}, {"BBB", "USD"}};
    // RefsOf passes Build the trades of the same groups that BuildAfter receives, so the two
    // differ in nothing but the cut.
    const MarketData whole = MarketData::Build("USD", prices, rates, domain::RefsOf(groups), currencies, splits);
    for (int cut = 0; cut < 82; cut += 9) {
      // The cut is at hour 8, one of the hours at which points occur, so a point can lie exactly
      // on it. The last cut, day 81, comes after all the points, and lookups then depend entirely
      // on what was kept from before.
      const Time after = at(cut, 8);
      const MarketData part = MarketData::BuildAfter("USD", prices, rates, groups, currencies, splits, after);
      for (const char* symbol : {"AAA", "BBB"}) {
        for (int d = cut; d < 84; ++d) {
          for (int hour : {0, 8, 9, 16, 23}) {
            const Time t = at(d, hour);
            // Lookups up to and including the cut are not compared. On the day of the cut that
            // drops hours 0 and 8, which makes hour 9 the first one checked.
            if (!t.After(after)) continue;
            const auto a = part.PriceAt(symbol, t), b = whole.PriceAt(symbol, t);
            ASSERT_EQ(a.has_value(), b.has_value()) << symbol << " after day " << cut << ", at day " << d << " " << hour;
            if (a) {
              EXPECT_EQ(a->Price, b->Price) << symbol << " after day " << cut << ", at day " << d << " " << hour;
              EXPECT_TRUE(a->Date == b->Date) << symbol << " after day " << cut << ", at day " << d << " " << hour;
            }
          }
        }
      }
    }
  }
}

}  // namespace
