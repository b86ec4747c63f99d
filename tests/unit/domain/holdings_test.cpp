/*
 * Pins down how trades become share counts, costs and gains. A table of short trade lists goes
 * straight through FoldPositions, and three tests hold the Quantity decimal to exact text,
 * rounding and conversion to and from double. The worked examples gather trades, splits and prices
 * in a Fold, whose value() hands a copy to domain::Value under average or FIFO cost. Several
 * examples also run the same trades through FoldPositions or Holdings, so that the valuation and
 * the stored positions must agree on the shares.
 */
#include "domain/holdings.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "domain/market_data.h"
#include "domain/valuation.h"

namespace {

using model::BuyType;
using model::SellType;

// A short position carries negative shares and a negative cost basis, so 5 sold at 4 without a
// purchase is -5 and -20.
struct Want {
  std::string currencyCode;
  int64_t shares;
  double costBasis;
};

struct Case {
  const char* name;
  std::vector<model::Trade> trades;
  std::map<std::string, Want> want;  // by symbol
};

// Sets no ID, date or fee, so the trades of a case differ in nothing but the arguments given here
// and their place in the list.
model::Trade trade(const char* symbol, model::TradeType type, int64_t shares, double price,
                   const char* code = "EUR") {
  model::Trade t;
  t.Symbol = symbol;
  t.CurrencyCode = code;
  t.Type = type;
  t.Shares = shares;
  t.Price = price;
  return t;
}

TEST(FoldPositions, AverageCostPerSymbol) {
  // A sale takes cost out at the running average, whatever its own price: 10 bought at 5 cost 50,
  // selling 4 removes 20 and leaves 30. A trade that crosses zero closes the old side first and
  // opens the rest at its own price: 10 held less 15 sold at 6 gives -5 shares and -30. With 4 at
  // 1 and 4 at 2 the average is 12 / 8 = 1.5, so the 4 shares left after two sales cost 6.
  const Case cases[] = {
      {"no trades", {}, {}},
      {"two buys add price times shares",
       {trade("A", BuyType, 10, 5), trade("A", BuyType, 5, 7)},
       {{"A", {"EUR", 15, 85.0}}}},
      {"sold out keeps a flat position",
       {trade("A", BuyType, 10, 5), trade("A", SellType, 10, 6)},
       {{"A", {"EUR", 0, 0.0}}}},
      {"partial sell leaves the average cost",
       {trade("A", BuyType, 10, 5), trade("A", SellType, 4, 6)},
       {{"A", {"EUR", 6, 30.0}}}},
      {"sell never bought opens a short",
       {trade("A", SellType, 5, 4)},
       {{"A", {"EUR", -5, -20.0}}}},
      {"sell through zero opens the rest at the trade price",
       {trade("A", BuyType, 10, 5), trade("A", SellType, 15, 6)},
       {{"A", {"EUR", -5, -30.0}}}},
      {"buy partly covers a short at its average",
       {trade("A", SellType, 10, 4), trade("A", BuyType, 4, 3)},
       {{"A", {"EUR", -6, -24.0}}}},
      {"buy through zero covers the short and opens a long",
       {trade("A", SellType, 5, 4), trade("A", BuyType, 8, 3)},
       {{"A", {"EUR", 3, 9.0}}}},
      {"after going flat the next buy starts afresh",
       {trade("A", BuyType, 3, 10), trade("A", SellType, 3, 1), trade("A", BuyType, 2, 4)},
       {{"A", {"EUR", 2, 8.0}}}},
      {"average holds across several partial sells",
       {trade("A", BuyType, 4, 1), trade("A", BuyType, 4, 2), trade("A", SellType, 2, 9),
        trade("A", SellType, 2, 9)},
       {{"A", {"EUR", 4, 6.0}}}},
      {"symbols differ by letter case",
       {trade("ABC", BuyType, 1, 2), trade("abc", SellType, 3, 1), trade("ABC", BuyType, 1, 4)},
       {{"ABC", {"EUR", 2, 6.0}}, {"abc", {"EUR", -3, -3.0}}}},
      {"last currency code wins",
       {trade("A", BuyType, 1, 1, "USD"), trade("B", BuyType, 1, 1, "CHF"),
        trade("A", SellType, 1, 1, "EUR")},
       {{"A", {"EUR", 0, 0.0}}, {"B", {"CHF", 1, 1.0}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = domain::FoldPositions(c.trades);
    // Equal sizes alone would let a repeated symbol hide an absent one. Together with the lookup
    // in want and the count in seen they prove that both sides hold the same symbols, whatever
    // order the positions come in.
    ASSERT_EQ(got.size(), c.want.size());
    std::map<std::string, int> seen;
    for (const model::Position& p : got) {
      SCOPED_TRACE(p.Symbol);
      ++seen[p.Symbol];
      auto it = c.want.find(p.Symbol);
      // Has to stop the test on failure, because the checks below dereference the iterator.
      ASSERT_NE(it, c.want.end());
      EXPECT_EQ(p.CurrencyCode, it->second.currencyCode);
      EXPECT_EQ(p.Shares, it->second.shares);
      EXPECT_DOUBLE_EQ(p.CostBasis, it->second.costBasis);
      // The store resolves the ids; nothing else fills them.
      EXPECT_EQ(p.CompanyID, 0);
      EXPECT_EQ(p.CurrencyID, 0);
      EXPECT_EQ(p.Weight, 0);
    }
    for (const auto& [symbol, n] : seen) EXPECT_EQ(n, 1) << symbol;
  }
}

}  // namespace

namespace {

using domain::CostMethod;
using domain::Quantity;
using platform::timetext::Time;

// Uses EXPECT because a GoogleTest ASSERT cannot return from a function with a result. A bad
// literal therefore fails the test but carries on with a default Quantity.
Quantity qty(std::string_view text) {
  auto parsed = Quantity::Parse(text);
  EXPECT_TRUE(parsed.value.has_value()) << text;
  return parsed.value.value_or(Quantity());
}

// Noon UTC for each date keeps two such instants a whole number of days apart.
Time on(int64_t year, int month, int day) { return Time::FromCivil(year, month, day, 12, 0, 0, 0, 0); }

TEST(Quantity, ReadsDecimalsExactlyAndWritesTheShortestText) {
  struct Case {
    const char* text;
    // Cases written with empty braces and no third member expect NotANumber, the default below.
    std::optional<const char*> want;  // none: refused with `error`
    Quantity::ParseError error = Quantity::ParseError::NotANumber;
  };
  const Case cases[] = {
      {"2", "2"},
      {"2.5", "2.5"},
      {"1e3", "1000"},
      {"1.0", "1"},
      {"1.500000000", "1.5"},  // trailing zeros are no decimal places
      {"0.33333333", "0.33333333"},
      {"-0.25", "-0.25"},
      {"1.920849", "1.920849"},
      {"25e-9", {}, Quantity::ParseError::TooManyDecimals},
      {"1E-8", "0.00000001"},
      {"0.000000001", {}, Quantity::ParseError::TooManyDecimals},
      {"1.123456789", {}, Quantity::ParseError::TooManyDecimals},
      {"9223372036854775807", "9223372036854775807"},
      {"9223372036854775807.99999999", "9223372036854775807.99999999"},
      {"9223372036854775808", {}, Quantity::ParseError::OutOfRange},
      {"1e30", {}, Quantity::ParseError::OutOfRange},
      {"-0", "0"},
      {"", {}},
      {"1.", {}},
      {".5", {}},
      {"1e", {}},
      {"abc", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto got = Quantity::Parse(c.text);
    if (c.want) {
      ASSERT_TRUE(got.value.has_value());
      EXPECT_EQ(got.value->Text(), *c.want);
    } else {
      EXPECT_FALSE(got.value.has_value());
      // The reason for a refusal counts too: 25e-9 is 0.000000025, which needs nine decimal
      // places, while 1E-8 just fits into eight.
      EXPECT_EQ(got.error, c.error);
    }
  }
  EXPECT_EQ(Quantity(7).AsWhole(), 7);
  // A quantity with a fraction has no whole value and gives none, rather than a truncated 2.
  EXPECT_EQ(qty("2.5").AsWhole(), std::nullopt);
  EXPECT_EQ(qty("2.5").ToDouble(), 2.5);
  EXPECT_EQ(qty("0.1").ToDouble(), 0.1);
}

TEST(Quantity, StoredDoublesAndSplitsRoundAtTheEighthPlace) {
  // A double written from a quantity reads back as that quantity.
  for (const char* text : {"2.5", "0.33333333", "1.920849", "1234567.12345678", "-0.00000001"}) {
    SCOPED_TRACE(text);
    const Quantity q = qty(text);
    ASSERT_TRUE(Quantity::FromDouble(q.ToDouble()).has_value());
    EXPECT_EQ(*Quantity::FromDouble(q.ToDouble()), q);
  }
  // In doubles 0.1 + 0.2 is slightly more than 0.3, and rounding at the eighth place removes the
  // excess. In the next line the ninth digit is a 5, so 1.23456789 goes up to 1.23456790, written
  // without its last zero.
  EXPECT_EQ(Quantity::FromDouble(0.1 + 0.2)->Text(), "0.3");
  EXPECT_EQ(Quantity::FromDouble(1.234567895)->Text(), "1.2345679");
  EXPECT_FALSE(Quantity::FromDouble(1e300).has_value());
  struct Case {
    const char* shares;
    int64_t from, to;
    const char* want;
  };
  const Case cases[] = {
      {"5", 1, 10, "50"},
      {"3", 10, 1, "0.3"},
      {"1", 3, 1, "0.33333333"},
      {"2", 3, 1, "0.66666667"},            // rounds up at the 8th place
      {"0.00000005", 10, 1, "0.00000001"},  // a half rounds away from zero
      {"0.00000004", 10, 1, "0"},
      {"-2", 3, 1, "-0.66666667"},
      {"1.920849", 2, 3, "2.8812735"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shares);
    // Scaled takes the new count first and the old one second, the reverse of the order in Case.
    // For 1.920849 with from 2 and to 3 that is 1.920849 x 3 / 2 = 2.8812735.
    EXPECT_EQ(qty(c.shares).Scaled(c.to, c.from).Text(), c.want);
  }
}

TEST(Quantity, DoublesRoundTripAtEveryMagnitude) {
  // Counts on both sides of 2^26 and 2^53 units, where the conversions
  // take different roads; each must agree with reading the decimal text.
  std::mt19937_64 rnd(20261221);
  // 67108863 and 67108865 lie on either side of 2^26 shares. 2^53 units are 90071992.54740992
  // shares, so the random fraction puts counts with 90071992 wholes on both sides of that limit.
  const int64_t wholes[] = {0, 1, 999, 67108863, 67108865, 90071992, 900719925, 4000000000000};
  for (const int64_t whole : wholes) {
    for (int i = 0; i < 2000; ++i) {
      const auto frac = static_cast<int64_t>(rnd() % Quantity::kUnitsPerShare);
      // The cast must come before the multiplication: 4000000000000 shares at 10^8 units each are
      // 4 x 10^20 units, more than an int64_t can hold.
      const Quantity q = Quantity::FromUnits(static_cast<Quantity::Units>(whole) * Quantity::kUnitsPerShare + frac);
      for (const Quantity x : {q, -q}) {
        SCOPED_TRACE(x.Text());
        const std::string text = x.Text();
        double want = 0;
        // from_chars gives the double nearest to the decimal text, which makes it an independent
        // yardstick and allows the comparison below to be exact.
        std::from_chars(text.data(), text.data() + text.size(), want);
        ASSERT_EQ(x.ToDouble(), want);
        // Exact wherever doubles still tell 8-place decimals apart.
        if (whole < 67108864) {
          ASSERT_EQ(Quantity::FromDouble(want), x);
        }
      }
    }
  }
  // A double that is no 8-place decimal goes to the nearest one.
  for (int i = 0; i < 2000; ++i) {
    const double v = std::ldexp(static_cast<double>(rnd() >> 11), -40);  // up to 2^13, every bit used
    const auto q = Quantity::FromDouble(v);
    ASSERT_TRUE(q.has_value());
    // Half a unit of the eighth place is the farthest a value can lie from its nearest decimal,
    // and the factor widens that bound by a millionth.
    ASSERT_LE(std::fabs(q->ToDouble() - v), 0.5e-8 * (1 + 1e-6)) << v;
  }
}

// The holdings of one symbol after `trades`, valued at `at`.
struct Fold {
  domain::ValuationInput in;
  // Base, company and trades are all in USD, so the examples need no exchange rates. The date is a
  // default that a test may replace, in the field itself or through value().
  Fold() {
    in.BaseCurrency = "USD";
    in.Date = on(2026, 1, 1);
    model::Company c;
    c.ID = 1;
    c.Symbol = "X";
    c.CurrencyCode = "USD";
    in.Companies.push_back(c);
  }
  Fold& trade(model::TradeType type, Quantity shares, double price, Time at) {
    model::Trade t;
    // Numbers the trades from 1 in the order of the calls.
    t.ID = static_cast<int64_t>(in.Trades.size()) + 1;
    t.Symbol = "X";
    t.CurrencyCode = "USD";
    t.Shares = shares;
    t.Type = type;
    t.Price = price;
    t.Date = at;
    in.Trades.push_back(t);
    return *this;
  }
  Fold& split(int64_t from, int64_t to, Time at) {
    in.Splits.push_back(model::Split{0, "X", at, from, to});
    return *this;
  }
  Fold& price(double value, Time at) {
    in.Prices.push_back(model::StoredPrice{0, "X", value, at});
    return *this;
  }
  // Works on a copy, so one Fold can be valued under both methods and at several dates without one
  // call affecting the next. Without `at` the date stored in the input applies.
  domain::Valuation value(CostMethod method, std::optional<Time> at = std::nullopt) const {
    domain::ValuationInput copy = in;
    copy.Method = method;
    if (at) copy.Date = *at;
    return domain::Value(std::move(copy));
  }
};

void expectCents(const std::optional<double>& got, double want, const char* what) {
  // An ASSERT here ends this helper and not the calling test. It keeps an empty optional from
  // being dereferenced in the next line.
  ASSERT_TRUE(got.has_value()) << what;
  EXPECT_NEAR(*got, want, 0.005) << what;
}

TEST(HoldingsExamples, FractionalAverageAndFifo) {
  Fold f;
  f.trade(BuyType, qty("1.5"), 100, on(2024, 1, 1))
      .trade(BuyType, qty("0.25"), 120, on(2024, 2, 1))
      .trade(SellType, qty("0.75"), 130, on(2024, 3, 1));
  struct Case {
    CostMethod method;
    double realized, costBasis, unrealized;
  };
  // Average: 150 + 30 = 180 for 1.75 shares is 102.857 a share, so the sale earns 97.50 - 77.14 =
  // 20.36. FIFO: the 0.75 sold come from the lot at 100 and earn 97.50 - 75 = 22.50, leaving 0.75
  // x 100 + 0.25 x 120 = 105. No price is stored, so the share left is valued at 130, the price of
  // the last trade.
  for (const Case& c : {Case{CostMethod::Average, 20.36, 102.86, 27.14}, Case{CostMethod::FIFO, 22.50, 105.00, 25.00}}) {
    SCOPED_TRACE(static_cast<int>(c.method));
    const auto v = f.value(c.method);
    ASSERT_EQ(v.Positions.size(), 1u);
    const auto& p = v.Positions[0];
    EXPECT_EQ(p.Shares, 1);
    expectCents(p.RealizedGain, c.realized, "realized");
    expectCents(p.CostBasis, c.costBasis, "cost basis");
    expectCents(p.UnrealizedGain, c.unrealized, "unrealized at 130");
    ASSERT_EQ(v.Sales.size(), 1u);
    EXPECT_EQ(v.Sales[0].Shares, qty("0.75"));
  }
}

TEST(HoldingsExamples, SalesDownToExactlyZeroCloseThePosition) {
  Fold f;
  // The three sales add up to exactly 1 share, which thirds held as rounded doubles would not
  // guarantee. The gain is 99 - 90 = 9 under either method, as there is a single lot.
  f.trade(BuyType, 1, 90, on(2024, 1, 1))
      .trade(SellType, qty("0.33333333"), 99, on(2024, 2, 1))
      .trade(SellType, qty("0.33333333"), 99, on(2024, 3, 1))
      .trade(SellType, qty("0.33333334"), 99, on(2024, 4, 1));
  for (CostMethod method : {CostMethod::Average, CostMethod::FIFO}) {
    const auto v = f.value(method);
    // A closed position stays in the result with zero shares, since it still carries its realized
    // gain.
    ASSERT_EQ(v.Positions.size(), 1u);
    EXPECT_EQ(v.Positions[0].Shares, 0);
    expectCents(v.Positions[0].RealizedGain, 9.00, "realized");
    expectCents(v.Positions[0].CostBasis, 0, "cost basis");
    EXPECT_EQ(v.Positions[0].Weight, 0.0);
  }
  const auto stored = domain::FoldPositions(f.in.Trades);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].Shares, 0);
  // Looks at the raw units and, below, at an exact zero cost, so that not even a tiny remainder
  // passes.
  EXPECT_EQ(stored[0].Shares.units(), 0);
  EXPECT_EQ(stored[0].CostBasis, 0);
}

TEST(HoldingsExamples, SplitKeepsCostAndHoldingPeriodAndTheValueSeries) {
  Fold f;
  f.trade(BuyType, 5, 986.60, on(2024, 1, 10))
      .split(1, 10, on(2024, 6, 10))
      .trade(BuyType, 10, 120, on(2024, 7, 1))
      .trade(SellType, 20, 130, on(2024, 8, 1))
      .price(1000, on(2024, 5, 31))
      .price(100, on(2024, 6, 30));
  struct Case {
    CostMethod method;
    double realized, costBasis;
  };
  // The first lot costs 5 x 986.60 = 4933 and becomes 50 shares at 98.66; with the July purchase
  // that is 60 shares for 6133. Average: 20 sold cost 2044.33, so the gain is 2600 - 2044.33 =
  // 555.67. FIFO: 20 sold cost 20 x 98.66 = 1973.20, so the gain is 626.80 and 4159.80 stays.
  for (const Case& c : {Case{CostMethod::Average, 555.67, 4088.67}, Case{CostMethod::FIFO, 626.80, 4159.80}}) {
    SCOPED_TRACE(static_cast<int>(c.method));
    const auto v = f.value(c.method);
    ASSERT_EQ(v.Positions.size(), 1u);
    EXPECT_EQ(v.Positions[0].Shares, 40);
    expectCents(v.Positions[0].RealizedGain, c.realized, "realized");
    expectCents(v.Positions[0].CostBasis, c.costBasis, "cost basis");
    ASSERT_EQ(v.Sales.size(), 1u);
    if (c.method == CostMethod::FIFO) {
      ASSERT_TRUE(v.Sales[0].HoldingDays.has_value());
      // Counted from the purchase on 10 January 2024 to the sale on 1 August, across a leap day.
      // Starting again at the split on 10 June would give 52.
      EXPECT_EQ(*v.Sales[0].HoldingDays, 204);
    }
  }
  // 5 shares x 1,000 the day before, 50 x 100 after: the same value.
  for (const Time& at : {on(2024, 5, 31), on(2024, 6, 30)}) {
    // Valuing at an earlier date leaves out what comes later, so on 30 June neither the July
    // purchase nor the August sale counts.
    const auto v = f.value(CostMethod::Average, at);
    ASSERT_EQ(v.Positions.size(), 1u);
    expectCents(v.Positions[0].MarketValue, 5000.00, "value");
  }
  // A price quoted before the split reads in post-split terms after it.
  Fold early;
  early.trade(BuyType, 5, 986.60, on(2024, 1, 10)).split(1, 10, on(2024, 6, 10)).price(1000, on(2024, 5, 31));
  const auto after = early.value(CostMethod::Average, on(2024, 6, 20));
  EXPECT_EQ(after.Positions[0].Shares, 50);
  expectCents(after.Positions[0].Price, 100, "price");
  expectCents(after.Positions[0].MarketValue, 5000, "value");
  // The split changes the number of shares but not what was paid: 5 x 986.60.
  expectCents(after.Positions[0].CostBasis, 4933, "cost basis");
  // The stored positions' view folds the same splits.
  const auto stored = domain::FoldPositions(f.in.Trades, f.in.Splits);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].Shares, 40);
}

TEST(HoldingsExamples, ReverseSplitLeavesAFractionAtTheSameCost) {
  Fold f;
  // Ten old shares become one, so 3 shares turn into 0.3, while the 30 paid for them stay.
  f.trade(BuyType, 3, 10, on(2024, 1, 1)).split(10, 1, on(2024, 2, 1));
  for (CostMethod method : {CostMethod::Average, CostMethod::FIFO}) {
    const auto v = f.value(method);
    ASSERT_EQ(v.Positions.size(), 1u);
    EXPECT_EQ(v.Positions[0].Shares, qty("0.3"));
    expectCents(v.Positions[0].CostBasis, 30.00, "cost basis");
  }
  // A split after the last trade counts in the stored positions too.
  const auto stored = domain::FoldPositions(f.in.Trades, f.in.Splits);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].Shares, qty("0.3"));
  expectCents(stored[0].CostBasis, 30.00, "book cost");
}

// The summary's cost basis and /positions/list's are two views of one fold:
// with fees (1411.20) and without (1410), on the same shares.
TEST(HoldingsExamples, CostBasisWithFeesAndTheStoredPositionsBookCost) {
  Fold f;
  // With fees the purchases cost 1501 + 851 = 2352 for 15 shares, or 156.80 each, and the 9 left
  // cost 1411.20. Without fees it is 2350 / 15 x 9 = 1410. The fee on the sale changes neither
  // figure.
  for (model::Trade t : {model::Trade{"X", "USD", 10, model::StockTrade, BuyType, 150, on(2026, 1, 5)},
                         model::Trade{"X", "USD", 5, model::StockTrade, BuyType, 170, on(2026, 3, 5)},
                         model::Trade{"X", "USD", 6, model::StockTrade, SellType, 190, on(2026, 6, 5)}}) {
    t.ID = static_cast<int64_t>(f.in.Trades.size()) + 1;
    t.Fee = 1;
    f.in.Trades.push_back(t);
  }
  // The default date of a Fold, 1 January 2026, lies before these trades, so it has to move past
  // them for the summary to count them.
  f.in.Date = on(2026, 12, 20);
  domain::MarketData md("USD", {});
  // Takes the address of md, which is declared first and so outlives the holdings.
  domain::Holdings holdings(domain::HoldingsOptions{.method = CostMethod::Average, .market = &md});
  for (const model::Trade& t : f.in.Trades) holdings.Apply(t);
  const domain::Book* book = holdings.Find("X");
  ASSERT_NE(book, nullptr);
  EXPECT_EQ(book->shares, 9);
  EXPECT_NEAR(book->CostBasis(), 1411.20, 1e-9);
  EXPECT_NEAR(book->bookCost, 1410.00, 1e-9);
  const auto stored = holdings.StoredPositions();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_NEAR(stored[0].CostBasis, 1410.00, 1e-9);
  expectCents(f.value(CostMethod::Average).Positions[0].CostBasis, 1411.20, "summary");
}

}  // namespace
