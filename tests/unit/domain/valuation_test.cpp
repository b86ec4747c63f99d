/*
 * Checks portfolio valuation against figures worked out by hand, and the price and rate lookups
 * that it rests on. Builder fills a ValuationInput, value() sets the cost method and runs
 * domain::Value, and the tests read the resulting positions, sales and totals through position()
 * and expectMoney(). Later tests call domain::MarketData directly to pin down which price or rate
 * holds at a date. Unknown figures are null and are left out of the totals, so a null and a zero
 * mean different things throughout.
 */
#include "domain/valuation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "domain/input_builder.h"
#include "domain/market_data.h"
#include "service/valuation_settings.h"

namespace {

using model::BuyType;
using model::SellType;
using platform::timetext::Time;
using domain::CostMethod;

// Noon by default, so a test can place something earlier or later on the same day by giving the
// hour.
Time day(int64_t year, int month, int d, int hour = 12) { return Time::FromCivil(year, month, d, hour, 0, 0, 0, 0); }

// The valuation date unless a test sets another; anything dated after it must not count.
const Time kToday = day(2026, 12, 20);

// Relative 1e-9, the way money is compared here.
void expectMoney(const std::optional<double>& got, double want, const char* what) {
  // Guards the dereference below. A failed ASSERT leaves only this helper, so the calling test
  // goes on to its next check.
  ASSERT_TRUE(got.has_value()) << what << " is null";
  // The tolerance grows with the amount, about 1.7e-6 for 1710, but never falls below 1e-9, so an
  // expected 0 still has some room.
  EXPECT_NEAR(*got, want, 1e-9 * std::max(1.0, std::fabs(want))) << what;
}

struct Builder : test_inputs::InputBuilder<Builder, domain::ValuationInput> {
  Builder() {
    in.Date = kToday;
    in.BaseCurrency = "USD";
  }
  // With the default `added` the stored price falls exactly on the valuation date and so counts,
  // ahead of earlier trade prices. A date after kToday makes it invisible to the valuation.
  Builder& company(const char* symbol, const char* code, double price, Time added = kToday) {
    addCompany(symbol, code, price);
    // Adding a company records its price as a stored price at that moment.
    return this->price(symbol, price, added);
  }
  domain::Valuation value(CostMethod method) {
    // The method stays set in `in`, but each call sets it anew, so one builder can be valued under
    // both methods in turn.
    in.Method = method;
    return domain::Value(in);
  }
};

// The reference points into `v`, so the valuation must be kept in a variable for as long as the
// position is read; passing a temporary would leave it dangling.
const domain::ValuedPosition& position(const domain::Valuation& v, const std::string& symbol) {
  for (const auto& p : v.Positions) {
    if (p.Symbol == symbol) return p;
  }
  // A static empty position gives the caller something valid to refer to after the failure is
  // recorded, so the test ends with a message rather than a crash.
  static const domain::ValuedPosition none;
  ADD_FAILURE() << "no position " << symbol;
  return none;
}

// Worked example 1: buy 10 @150 fee 1, buy 5 @170 fee 1, sell 6 @190 fee 1,
// company price 190.
Builder example1() {
  Builder b;
  b.company("AAPL", "USD", 190)
      .trade("AAPL", BuyType, 10, 150, day(2026, 1, 5), 1)
      .trade("AAPL", BuyType, 5, 170, day(2026, 3, 5), 1)
      .trade("AAPL", SellType, 6, 190, day(2026, 6, 5), 1);
  return b;
}

TEST(ValuationExamples, OneAverageAndFifo) {
  struct Case {
    CostMethod method;
    double realized, costBasis, unrealized;
  };
  // The buys cost 1501 and 851 with their fees, and the sale brings 1139. Average: 2352 / 15 =
  // 156.80 a share, so 6 cost 940.80, the gain is 198.20 and 9 shares keep 1411.20. FIFO: 6 at
  // 150.10 cost 900.60, the gain is 238.40, and 4 x 150.10 + 851 = 1451.40 is left.
  for (const Case& c : {Case{CostMethod::Average, 198.20, 1411.20, 298.80},
                        Case{CostMethod::FIFO, 238.40, 1451.40, 258.60}}) {
    SCOPED_TRACE(service::CostMethodName(c.method));
    const auto v = example1().value(c.method);
    ASSERT_EQ(v.Positions.size(), 1u);
    const auto& p = v.Positions[0];
    EXPECT_EQ(p.Shares, 9);
    expectMoney(p.RealizedGain, c.realized, "realized");
    expectMoney(p.CostBasis, c.costBasis, "cost basis");
    expectMoney(p.UnrealizedGain, c.unrealized, "unrealized");
    expectMoney(p.MarketValue, 1710, "market value");
    expectMoney(p.Price, 190, "price");
    expectMoney(p.Fees, 3, "fees");
    expectMoney(p.AverageCost, c.costBasis / 9, "average cost");
    expectMoney(p.UnrealizedGainPercent, c.unrealized / c.costBasis * 100, "unrealized %");
    // The method only moves gain between realized and unrealized: 198.20 + 298.80 and 238.40 +
    // 258.60 both come to 497.
    expectMoney(v.Totals.TotalReturn, 497.00, "total return");
    expectMoney(v.Totals.RealizedGain, c.realized, "total realized");
    expectMoney(v.Totals.Fees, 3, "total fees");
    expectMoney(p.Weight, 100, "weight");
    ASSERT_EQ(v.Sales.size(), 1u);
    const auto& sale = v.Sales[0];
    EXPECT_EQ(sale.Shares, 6);
    expectMoney(sale.Proceeds, 6 * 190 - 1, "proceeds");
    // Cost is checked as proceeds less gain, which ties the three figures of a sale together: 1139
    // - 198.20 = 940.80 by average cost.
    expectMoney(sale.Cost, 6 * 190 - 1 - c.realized, "cost of the shares sold");
    expectMoney(sale.Fees, 1, "sale fee");
    expectMoney(sale.Gain, c.realized, "gain");
    expectMoney(sale.GainBase, c.realized, "gain in base");
    EXPECT_TRUE(v.MissingPrices.empty());
    EXPECT_TRUE(v.MissingRates.empty());
  }
}

TEST(ValuationExamples, TwoBaseEuro) {
  Builder b;
  b.in.BaseCurrency = "EUR";
  b.company("SAP", "EUR", 180)
      .company("AAPL", "USD", 190)
      .rate("USD", 0.95, day(2026, 2, 1))
      .rate("USD", 0.90, day(2026, 4, 1))
      .rate("USD", 0.92, kToday)
      .trade("SAP", BuyType, 20, 120, day(2025, 6, 1), 0, "EUR")
      .trade("AAPL", BuyType, 10, 150, day(2026, 2, 1))
      .trade("AAPL", BuyType, 5, 170, day(2026, 4, 1))
      .trade("AAPL", SellType, 6, 190, day(2026, 5, 1));
  const auto v = b.value(CostMethod::Average);
  const auto& aapl = position(v, "AAPL");
  const auto& sap = position(v, "SAP");
  expectMoney(aapl.MarketValueBase, 1573.20, "AAPL market value EUR");
  // Each buy keeps the rate of its own date: 1500 x 0.95 + 850 x 0.90 = 2190, of which 9 of 15
  // shares hold 1314. Converting the dollar cost at today's 0.92 would give another figure.
  expectMoney(aapl.CostBasisBase, 1314.00, "AAPL cost basis EUR");
  expectMoney(aapl.UnrealizedGainBase, 259.20, "AAPL unrealized EUR");
  expectMoney(aapl.Rate, 0.92, "AAPL rate");
  // The sale converts at its own date (0.90): 1140 x 0.90 - 2190 x 6/15.
  expectMoney(aapl.RealizedGainBase, 1026 - 876, "AAPL realized EUR");
  expectMoney(sap.MarketValueBase, 3600, "SAP market value");
  // No EUR rate was stored; the base currency needs none.
  expectMoney(sap.Rate, 1, "base rate");
  expectMoney(v.Totals.MarketValue, 5173.20, "total market value");
  expectMoney(sap.Weight, 3600 / 5173.20 * 100, "SAP weight");
  expectMoney(aapl.Weight, 1573.20 / 5173.20 * 100, "AAPL weight");
  // Rounded to two decimals, the way a reader would see them, the two weights still add up to 100.
  EXPECT_EQ(std::round(*sap.Weight * 100) / 100, 69.59);
  EXPECT_EQ(std::round(*aapl.Weight * 100) / 100, 30.41);
  // Byte order of the symbol.
  EXPECT_EQ(v.Positions[0].Symbol, "AAPL");
  EXPECT_EQ(v.Positions[1].Symbol, "SAP");
}

TEST(ValuationExamples, ThreeBackDatedBuyCountsByItsDate) {
  Builder b;
  b.company("ACME", "USD", 100)
      .trade("ACME", BuyType, 10, 100, day(2026, 1, 15))
      .trade("ACME", SellType, 5, 150, day(2026, 6, 15))
      .trade("ACME", BuyType, 10, 200, day(2025, 12, 15));  // recorded last, dated first
  // In date order the sale finds 10 shares at 200 and 10 at 100, an average of 150. Taken in the
  // order of recording it would find only the 10 at 100, giving a gain of 250 and a cost basis of
  // 2500 instead.
  const auto v = b.value(CostMethod::Average);
  const auto& p = position(v, "ACME");
  EXPECT_EQ(p.Shares, 15);
  expectMoney(p.CostBasis, 2250.00, "cost basis");
  // The sale took 5 of 20 shares that cost 3000 together.
  expectMoney(p.RealizedGain, 750 - 750, "realized");
}

TEST(ValuationShorts, SaleWhileFlatOpensAShortAndTheCoverRealizes) {
  // There is a single opening trade, so both methods must agree on everything but the holding
  // days.
  for (CostMethod method : {CostMethod::Average, CostMethod::FIFO}) {
    SCOPED_TRACE(service::CostMethodName(method));
    Builder b;
    b.company("X", "USD", 80)
        .trade("X", SellType, 10, 100, day(2026, 1, 1), 2)  // brings 998
        .trade("X", BuyType, 4, 90, day(2026, 1, 11), 1);   // pays 361 for 399.2 of the short
    const auto v = b.value(method);
    const auto& p = position(v, "X");
    // A short has negative shares, cost basis and market value. The cover closes 4 of 10, so 6/10
    // of the 998 received stays as the basis, and the unrealized gain is -480 + 598.80 = 118.80.
    EXPECT_EQ(p.Shares, -6);
    expectMoney(p.CostBasis, -998 * 0.6, "cost basis");
    expectMoney(p.MarketValue, -480, "market value");
    expectMoney(p.UnrealizedGain, -480 + 998 * 0.6, "unrealized");
    // With a negative cost basis the percentage is null.
    EXPECT_FALSE(p.UnrealizedGainPercent.has_value());
    ASSERT_EQ(v.Sales.size(), 1u);
    // For a short the roles are turned: the proceeds come from the earlier sale and the cost from
    // the buy that covers it, 399.20 - 361 = 38.20.
    expectMoney(v.Sales[0].Proceeds, 399.2, "short proceeds");
    expectMoney(v.Sales[0].Cost, 361, "cover cost");
    expectMoney(v.Sales[0].Gain, 38.2, "gain");
    // Only FIFO matches the cover to a dated lot; under average cost there is no single opening
    // date to count from, so the days are null.
    if (method == CostMethod::FIFO) {
      expectMoney(v.Sales[0].HoldingDays, 10, "holding days");
    } else {
      EXPECT_FALSE(v.Sales[0].HoldingDays.has_value());
    }
  }
}

TEST(ValuationShorts, TradeCrossingZeroClosesAllAndOpensTheRestWithItsShareOfTheFee) {
  Builder b;
  b.company("X", "USD", 50)
      .trade("X", BuyType, 10, 40, day(2026, 1, 1))
      .trade("X", SellType, 15, 60, day(2026, 2, 1), 3);  // 1 of the fee on the 5 shorted
  const auto v = b.value(CostMethod::FIFO);
  const auto& p = position(v, "X");
  EXPECT_EQ(p.Shares, -5);
  // The fee of 3 is split by shares, 10 to 5: the closing part bears 2 and the new short 1, so the
  // short brings 5 x 60 - 1 = 299.
  expectMoney(p.CostBasis, -(300 - 1), "short cost basis");
  ASSERT_EQ(v.Sales.size(), 1u);
  // Only the 10 shares that closed the long position make a sale; opening the short realizes
  // nothing yet.
  EXPECT_EQ(v.Sales[0].Shares, 10);
  expectMoney(v.Sales[0].Proceeds, 600 - 2, "proceeds");
  expectMoney(v.Sales[0].Gain, 598 - 400, "gain");
  expectMoney(v.Sales[0].HoldingDays, 31, "holding days");
}

TEST(ValuationFifo, HoldingDaysAreShareWeighted) {
  Builder b;
  b.company("X", "USD", 10)
      .trade("X", BuyType, 10, 10, day(2026, 1, 1))
      .trade("X", BuyType, 10, 10, day(2026, 1, 21))
      .trade("X", SellType, 15, 10, day(2026, 1, 31));  // 10 held 30 days, 5 held 10
  const auto v = b.value(CostMethod::FIFO);
  ASSERT_EQ(v.Sales.size(), 1u);
  // 350 share-days over 15 shares, about 23.3 days. A plain mean of the two lots would give 20.
  expectMoney(v.Sales[0].HoldingDays, (10 * 30 + 5 * 10) / 15.0, "holding days");
}

TEST(ValuationMissing, UnknownFiguresAreNullAndLeftOutOfTotals) {
  Builder b;
  b.in.BaseCurrency = "EUR";
  b.company("DK", "DKK", 100)
      .company("EU", "EUR", 10)
      .trade("DK", BuyType, 1, 100, day(2026, 1, 1), 0, "DKK")
      .trade("EU", BuyType, 3, 10, day(2026, 1, 1), 0, "EUR")
      .dividend("DK", 5, day(2026, 2, 1), "DKK");
  const auto v = b.value(CostMethod::Average);
  // Listed once, though the price, the trade and the dividend all lack the rate.
  EXPECT_EQ(v.MissingRates, (std::vector<std::string>{"DKK"}));
  const auto& dk = position(v, "DK");
  expectMoney(dk.MarketValue, 100, "local value is known");
  expectMoney(dk.Dividends, 5, "local dividends");
  EXPECT_FALSE(dk.Rate.has_value());
  EXPECT_FALSE(dk.MarketValueBase.has_value());
  EXPECT_FALSE(dk.CostBasisBase.has_value());
  EXPECT_FALSE(dk.DividendsBase.has_value());
  EXPECT_FALSE(dk.Weight.has_value());
  const auto& eu = position(v, "EU");
  // Weights are shares of the converted total, here 3 x 10 = 30, so EU has all of it and DK none
  // at all, not zero.
  expectMoney(eu.Weight, 100, "the only converted position");
  expectMoney(v.Totals.MarketValue, 30, "totals leave DKK out");
  // The total is a known 0 with DK's 5 left out, while DK's own DividendsBase is null.
  expectMoney(v.Totals.Dividends, 0, "dividends");
}

TEST(ValuationMissing, SymbolWithoutObservationBeforeTheDateHasNoValue) {
  Builder b;
  // Trade in EUR of a USD company, and EUR has no rate: no observation.
  b.company("US", "USD", 10, day(2026, 12, 31))
      .trade("US", BuyType, 1, 9, day(2026, 1, 1), 0, "EUR");
  const auto v = b.value(CostMethod::Average);
  EXPECT_EQ(v.MissingPrices, (std::vector<std::string>{"US"}));
  EXPECT_EQ(v.MissingRates, (std::vector<std::string>{"EUR"}));
  const auto& p = position(v, "US");
  EXPECT_FALSE(p.Price.has_value());
  EXPECT_FALSE(p.MarketValue.has_value());
  // The buy's cost is in EUR too, so the basis is unknown as well, though the base currency is the
  // company's own.
  EXPECT_FALSE(p.CostBasis.has_value());
}

// A rate holds from its date until the next one: February's 0.95 serves the March dividend, and
// April's 0.90 serves the May dividend and the valuation in December.
TEST(ValuationFigures, DividendsAndFeesInBaseAtTheirOwnDates) {
  Builder b;
  b.in.BaseCurrency = "EUR";
  b.company("US", "USD", 50)
      .rate("USD", 0.95, day(2026, 2, 1))
      .rate("USD", 0.90, day(2026, 4, 1))
      .trade("US", BuyType, 10, 40, day(2026, 2, 1), 2)
      .dividend("US", 10, day(2026, 3, 1))   // at 0.95: 9.50 EUR
      .dividend("US", 20, day(2026, 5, 1));  // at 0.90: 18.00 EUR
  const auto v = b.value(CostMethod::Average);
  const auto& p = position(v, "US");
  expectMoney(p.Dividends, 30, "dividends in USD");
  expectMoney(p.DividendsBase, 9.5 + 18, "dividends in EUR");
  expectMoney(v.Totals.Dividends, 27.5, "total dividends");
  // The fee converts at the trade's date: 2 x 0.95.
  expectMoney(p.Fees, 2, "fees in USD");
  expectMoney(v.Totals.Fees, 1.9, "total fees in EUR");
  // Cost (400 + 2) x 0.95 = 381.90; value 10 x 50 x 0.90 = 450.
  expectMoney(p.UnrealizedGainBase, 450 - 381.9, "unrealized EUR");
  // 68.10 unrealized + 0 realized + 27.50 dividends.
  expectMoney(v.Totals.TotalReturn, 95.6, "total return");
}

TEST(ValuationFigures, DividendsClosedPositionsAndForeignTrades) {
  Builder b;
  b.company("A", "USD", 12)
      .company("C", "USD", 5)
      .rate("EUR", 1.25, day(2026, 1, 1))
      // Bought in EUR: 8 EUR x 1.25 = 10 USD a share, fee 0.8 EUR = 1 USD.
      .trade("A", BuyType, 10, 8, day(2026, 2, 1), 0.8, "EUR")
      .trade("C", BuyType, 2, 5, day(2026, 2, 1))
      .trade("C", SellType, 2, 6, day(2026, 3, 1))
      .dividend("A", 4, day(2026, 4, 1))
      .dividend("A", 2, day(2026, 5, 1), "EUR")
      .dividend("A", 100, day(2027, 1, 1));  // after the valuation date
  const auto v = b.value(CostMethod::Average);
  const auto& a = position(v, "A");
  expectMoney(a.CostBasis, 101, "converted cost");
  expectMoney(a.Fees, 1, "converted fee");
  // The third dividend, of 100, is paid after kToday and so adds nothing; the second is 2 x 1.25 =
  // 2.50.
  expectMoney(a.Dividends, 4 + 2.5, "dividends, net, converted at payment");
  const auto& c = position(v, "C");
  // A closed position stays in the list with its realized gain. Its value and weight are known
  // zeros, but with no shares left there is nothing to divide a cost by, so the average cost is
  // null.
  EXPECT_EQ(c.Shares, 0);
  expectMoney(c.Weight, 0, "closed position");
  expectMoney(c.MarketValue, 0, "closed value");
  EXPECT_FALSE(c.AverageCost.has_value());
  expectMoney(c.RealizedGain, 2, "closed gain");
  expectMoney(a.Weight, 100, "open weight");
  // A is worth 10 x 12 = 120 against a cost of 101; C adds its closed gain of 2, and the dividends
  // 6.50.
  expectMoney(v.Totals.TotalReturn, (120 - 101) + 2 + 6.5, "total return");
}

TEST(ValuationFigures, LaterTradesAreLeftOut) {
  auto b = example1();
  // The date now lies between the second buy and the sale, so the sale and the stored price of 190
  // are both in the future. The price then comes from the trades themselves.
  b.in.Date = day(2026, 4, 1);
  const auto v = b.value(CostMethod::Average);
  const auto& p = position(v, "AAPL");
  EXPECT_EQ(p.Shares, 15);
  expectMoney(p.Price, 170, "latest observation: the second buy");
  EXPECT_EQ(*p.PriceDate, day(2026, 3, 5));
  EXPECT_TRUE(v.Sales.empty());
}

TEST(MarketData, PriceAtAndRateAtRules) {
  // EUR has two rates with a gap between them. The 7 for USD is there to show that a stored rate
  // of the base currency is ignored.
  std::vector<model::ExchangeRate> rates = {{0, "EUR", 1.1, day(2026, 3, 1)},
                                            {0, "EUR", 1.2, day(2026, 5, 1)},
                                            {0, "USD", 7, day(2026, 1, 1)}};
  domain::MarketData md("USD", rates);
  // Four prices, three of them at one instant, in an order that tests both ways round: the stored
  // 11 must replace the 10 before it and withstand the 12 after it.
  md.AddPrice("X", 10, day(2026, 2, 1), false);
  md.AddPrice("X", 11, day(2026, 2, 1), true);   // stored wins at the same instant
  md.AddPrice("X", 12, day(2026, 2, 1), false);  // added later, still loses to stored
  md.AddPrice("X", 13, day(2026, 4, 1), false);
  struct Case {
    Time at;
    std::optional<double> price, rate;
  };
  // The two lookups differ before the first entry: a price is then unknown, while a rate falls
  // back to the earliest one stored.
  const Case cases[] = {
      {day(2026, 1, 1), std::nullopt, 1.1},  // before every observation; earliest rate after
      {day(2026, 2, 1), 11, 1.1},            // on the date counts
      {day(2026, 3, 15), 11, 1.1},
      {day(2026, 4, 1), 13, 1.1},
      {day(2026, 6, 1), 13, 1.2},
  };
  for (const Case& c : cases) {
    auto price = md.PriceAt("X", c.at);
    // Exact comparison is right here, since a price is handed back as it was added, without
    // arithmetic.
    EXPECT_EQ(price ? std::optional<double>(price->Price) : std::nullopt, c.price);
    EXPECT_EQ(md.RateAt("EUR", c.at), c.rate);
  }
  EXPECT_EQ(md.RateAt("USD", day(2020, 1, 1)), 1.0);  // the base, whatever is stored
  EXPECT_EQ(md.RateAt("GBP", day(2026, 1, 1)), std::nullopt);
  EXPECT_FALSE(md.PriceAt("Y", day(2026, 6, 1)).has_value());
  // June lies after the second EUR rate, so 1.2 applies.
  EXPECT_EQ(md.Convert(11, "EUR", "USD", day(2026, 6, 1)), 11 * 1.2);
}

// The company's price as entered ranks below every stored price: a close
// posted afterwards for an earlier day is not hidden behind it. Against
// trades alone it counts by date, as any observation.
TEST(MarketData, TheCompanysOwnPriceRanksBelowStoredPrices) {
  // Two hours before kToday, which leaves room for a trade at 11:00 that is later than the
  // company's price but still before the valuation.
  const Time added = day(2026, 12, 20, 10);
  struct Case {
    const char* name;
    std::vector<std::pair<Time, double>> trades, stored;
    Time at;
    std::optional<double> price;
  };
  // A stored price wins even when it is almost three years older, as long as it is not after the
  // date asked for; the last row shows the company's price coming back when the only stored one
  // is. Trades are weighed by time alone: the one of November loses and the one an hour after
  // entry wins.
  const Case cases[] = {
      {"alone", {}, {}, kToday, 243.11},
      {"before it was entered", {}, {}, day(2026, 12, 1), std::nullopt},
      {"a close posted for the day before", {}, {{day(2026, 12, 19, 0), 250}}, kToday, 250},
      {"a stored price of long ago", {}, {{day(2024, 1, 2, 0), 200}}, kToday, 200},
      {"an older trade", {{day(2026, 11, 2), 230}}, {}, kToday, 243.11},
      {"a later trade", {{day(2026, 12, 20, 11), 245}}, {}, kToday, 245},
      {"a stored price later than the date only", {}, {{day(2026, 12, 21, 0), 250}}, kToday, 243.11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    domain::MarketData md("USD", {});
    md.AddCompanyPrice("X", 243.11, added);
    for (const auto& [at, price] : c.trades) md.AddPrice("X", price, at, false);
    for (const auto& [at, price] : c.stored) md.AddPrice("X", price, at, true);
    auto got = md.PriceAt("X", c.at);
    EXPECT_EQ(got ? std::optional<double>(got->Price) : std::nullopt, c.price);
  }
}

TEST(MarketData, PositionCurrencyIsTheCompanysElseTheFirstTradesOne) {
  std::vector<model::Company> companies(1);
  companies[0].Symbol = "A";
  companies[0].CurrencyCode = "EUR";
  std::vector<model::Trade> trades(3);
  trades[0].Symbol = "A";
  trades[0].CurrencyCode = "USD";
  trades[1].Symbol = "B";
  trades[1].CurrencyCode = "DKK";
  trades[2].Symbol = "B";
  trades[2].CurrencyCode = "USD";
  // A has a company, so its EUR holds against the trade in USD. B has none and takes DKK from its
  // first trade in the list; the later USD does not change it.
  auto currencies = domain::PositionCurrencies(companies, trades);
  EXPECT_EQ(currencies.at("A"), "EUR");
  EXPECT_EQ(currencies.at("B"), "DKK");
}

}  // namespace

namespace {

TEST(ValuationParts, EachPartAloneMatchesTheWhole) {
  Builder b = example1();
  b.company("MSFT", "USD", 300)
      .trade("MSFT", BuyType, 2, 250, day(2026, 2, 1))
      .trade("MSFT", SellType, 1, 280, day(2026, 4, 1));
  const auto whole = b.value(CostMethod::FIFO);
  // Checked first because both sales are indexed below.
  ASSERT_EQ(whole.Sales.size(), 2u);
  // By date across symbols: MSFT's April sale before AAPL's June sale.
  EXPECT_EQ(whole.Sales[0].Symbol, "MSFT");
  EXPECT_EQ(whole.Sales[1].Symbol, "AAPL");

  // Each variant is a copy of the builder, so switching a part off in one does not affect the
  // others.
  Builder positionsOnly = b;
  positionsOnly.in.WantSales = false;
  const auto positions = positionsOnly.value(CostMethod::FIFO);
  EXPECT_TRUE(positions.Sales.empty());
  // The total still holds 9 x 190 = 1710 and 1 x 300, 2010 in all.
  expectMoney(positions.Totals.MarketValue, *whole.Positions[0].MarketValueBase + *whole.Positions[1].MarketValueBase,
              "market value without sales");
  // Leaving out the list of sales must not skip the folding of trades, as the realized gain comes
  // from it.
  expectMoney(position(positions, "AAPL").RealizedGain, 238.40, "realized still folded");

  Builder salesOnly = b;
  salesOnly.in.WantPositions = false;
  const auto sales = salesOnly.value(CostMethod::FIFO);
  ASSERT_EQ(sales.Sales.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(sales.Sales[i].Symbol, whole.Sales[i].Symbol);
    expectMoney(sales.Sales[i].Gain, whole.Sales[i].Gain, "gain");
    expectMoney(sales.Sales[i].HoldingDays, *whole.Sales[i].HoldingDays, "days");
  }
  // With positions unwanted no prices are looked up, so an empty MissingPrices does not mean here
  // that each symbol had one. The position is still listed, but its price is null.
  EXPECT_TRUE(sales.MissingPrices.empty());
  EXPECT_FALSE(position(sales, "AAPL").Price.has_value());
}

}  // namespace
