/*
 * Builds small trade histories and checks the yearly tax report made from them: sales split into
 * long-term and short-term parts, dividends, fees, and the JSON and CSV forms. Builder collects
 * trades, rates and dividends in `in`, and report() passes that to domain::ReportYear, so a test
 * can change `in` and report again. The sums are optional: null means that a needed exchange rate
 * is absent, while zero is a known result.
 */
#include "domain/tax_year.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "api/year_report_handlers.h"
#include "domain/input_builder.h"

namespace {

using domain::CostMethod;
using domain::YearInput;
using domain::YearReport;
using model::BuyType;
using model::SellType;
using platform::timetext::Time;

Time day(int y, int m, int d) { return Time::FromCivil(y, m, d, 0, 0, 0, 0, 0); }
// Rounding to the cent lets amounts be compared with EXPECT_EQ in spite of floating-point error.
double cents(double v) { return std::round(v * 100) / 100; }

struct Builder : test_inputs::InputBuilder<Builder, YearInput> {
  explicit Builder(int year, CostMethod method = CostMethod::FIFO) {
    in.Year = year;
    in.Method = method;
  }
  YearReport report() const { return domain::ReportYear(in); }
};

// Buy 10 @100 on 2023-03-01, buy 10 @120 on 2024-02-01, sell 15 @150 on
// 2024-06-03.
Builder workedExample(CostMethod method) {
  Builder b(2024, method);
  b.addCompany("ABC", "USD")
      .trade("ABC", BuyType, 10, 100, day(2023, 3, 1))
      .trade("ABC", BuyType, 10, 120, day(2024, 2, 1))
      .trade("ABC", SellType, 15, 150, day(2024, 6, 3));
  return b;
}

TEST(TaxYear, WorkedExampleSplitsTheSaleByFifoLots) {
  const YearReport r = workedExample(CostMethod::FIFO).report();
  // ASSERT, not EXPECT, because the rows are indexed right below. FIFO takes 10 shares from the
  // 2023 lot and 5 from the 2024 one, and each lot gives a row of its own.
  ASSERT_EQ(r.Sales.size(), 2u);
  const auto& longPart = r.Sales[0];
  const auto& shortPart = r.Sales[1];
  EXPECT_TRUE(longPart.Long);
  EXPECT_EQ(longPart.Shares, domain::Quantity(10));
  EXPECT_EQ(cents(longPart.Proceeds), 1500.00);
  EXPECT_EQ(cents(longPart.Cost), 1000.00);
  EXPECT_EQ(cents(longPart.Gain), 500.00);
  EXPECT_EQ(cents(*longPart.GainBase), 500.00);
  // 366 days to 2024-03-01 and 94 more to the sale: over a year, so long term.
  EXPECT_EQ(*longPart.HoldingDays, 460);
  EXPECT_FALSE(shortPart.Long);
  EXPECT_EQ(shortPart.Shares, domain::Quantity(5));
  EXPECT_EQ(cents(shortPart.Cost), 600.00);
  EXPECT_EQ(cents(*shortPart.GainBase), 150.00);
  EXPECT_EQ(*shortPart.HoldingDays, 123);
  EXPECT_EQ(cents(*r.LongTerm), 500.00);
  EXPECT_EQ(cents(*r.ShortTerm), 150.00);
  EXPECT_EQ(cents(*r.Total), 650.00);
  // The year before has no sale.
  Builder before = workedExample(CostMethod::FIFO);
  // 2023 holds only the first buy, so there is no row and the total is a known zero, not null.
  before.in.Year = 2023;
  const YearReport none = before.report();
  EXPECT_TRUE(none.Sales.empty());
  EXPECT_EQ(*none.Total, 0);
}

TEST(TaxYear, AverageGainsTakeTheirTermsFromFifoLots) {
  // Average cost 110: the sale gains 600, two thirds of it long.
  const YearReport r = workedExample(CostMethod::Average).report();
  ASSERT_EQ(r.Sales.size(), 2u);
  EXPECT_TRUE(r.Sales[0].Long);
  EXPECT_EQ(r.Sales[0].Shares, domain::Quantity(10));
  // The cost comes from the average, 10 x 110, though the row's shares and days are those of the
  // FIFO lot. The gain of 15 x (150 - 110) = 600 is thus shared 10 to 5.
  EXPECT_EQ(cents(r.Sales[0].Cost), 1100.00);
  EXPECT_EQ(*r.Sales[0].HoldingDays, 460);
  EXPECT_EQ(cents(*r.LongTerm), 400.00);
  EXPECT_EQ(cents(*r.ShortTerm), 200.00);
  EXPECT_EQ(cents(*r.Total), 600.00);
}

TEST(TaxYear, WholeTermsFeesDividendsAndRates) {
  // Base EUR; ABC in USD at 0.9 then 0.8. A sale of lots all held over a
  // year, one of lots all younger; a fee on each trade; dividends in USD.
  Builder b(2024);
  b.in.BaseCurrency = "EUR";
  b.addCompany("ABC", "USD")
      .rate("USD", 0.9, day(2022, 1, 1))
      .rate("USD", 0.8, day(2024, 1, 1))
      .trade("ABC", BuyType, 10, 100, day(2022, 6, 1), 1, "USD")
      .trade("ABC", SellType, 4, 150, day(2024, 3, 1), 2, "USD")
      .trade("ABC", BuyType, 10, 120, day(2024, 3, 2), 3, "USD")
      .trade("ABC", SellType, 6, 130, day(2024, 4, 1), 0, "USD")
      .dividend("ABC", 50, day(2024, 5, 1), "USD")
      .dividend("ABC", 40, day(2023, 5, 1), "USD");
  // Dividends[0] is the 2024 one, as it was added first; 60 gross less 10 tax agrees with the 50
  // given above.
  b.in.Dividends[0].Value = 60;
  b.in.Dividends[0].TaxAmount = 10;
  const YearReport r = b.report();
  ASSERT_EQ(r.Sales.size(), 2u);
  EXPECT_TRUE(r.Sales[0].Long);
  EXPECT_EQ(r.Sales[0].Shares, domain::Quantity(4));
  // 598 proceeds at 0.8, the lot's 400.40 cost at 0.9.
  EXPECT_NEAR(*r.Sales[0].GainBase, 598 * 0.8 - 400.4 * 0.9, 1e-9);
  EXPECT_TRUE(r.Sales[1].Long);  // the 6 left of the first lot
  EXPECT_EQ(cents(*r.Total), cents(*r.Sales[0].GainBase + *r.Sales[1].GainBase));
  // The two sales take 4 + 6 = 10 shares, just the first lot, so the March buy is untouched and
  // nothing is short term.
  EXPECT_EQ(*r.ShortTerm, 0);
  EXPECT_NEAR(*r.Fees, (2 + 3) * 0.8, 1e-12);  // the 2022 buy's fee is another year's
  EXPECT_NEAR(*r.DividendsGross, 48, 1e-12);
  EXPECT_NEAR(*r.DividendsTax, 8, 1e-12);
  EXPECT_NEAR(*r.DividendsNet, 40, 1e-12);
  ASSERT_EQ(r.DividendsBySymbol.size(), 1u);
  EXPECT_NEAR(*r.DividendsBySymbol[0].Net, 40, 1e-12);
  EXPECT_TRUE(r.MissingRates.empty());

  // Without any USD rate nothing can be put in euros: the sums are unknown.
  b.in.Rates.clear();
  const YearReport unknown = b.report();
  EXPECT_FALSE(unknown.Total);
  EXPECT_FALSE(unknown.DividendsNet);
  EXPECT_FALSE(unknown.Fees);
  // The code is listed once, though several trades and dividends needed it.
  EXPECT_EQ(unknown.MissingRates, std::vector<std::string>{"USD"});
}

TEST(TaxYear, JsonAndCsv) {
  const YearReport r = workedExample(CostMethod::FIFO).report();
  auto text = api::EncodeYearReport(r);
  ASSERT_TRUE(text.has_value());
  // Compared byte for byte: without dividends BySymbol is null rather than an empty list, and the
  // text ends in a newline.
  EXPECT_EQ(*text,
            "{\"Year\":2024,\"BaseCurrency\":\"USD\",\"Method\":\"fifo\",\"Realized\":{\"ShortTerm\":150,"
            "\"LongTerm\":500,\"Total\":650,\"Sales\":[{\"Symbol\":\"ABC\",\"Date\":\"2024-06-03T00:00:00Z\","
            "\"Shares\":10,\"Proceeds\":1500,\"Cost\":1000,\"Fees\":0,\"Gain\":500,\"GainBase\":500,"
            "\"HoldingDays\":460,\"Term\":\"long\"},{\"Symbol\":\"ABC\",\"Date\":\"2024-06-03T00:00:00Z\","
            "\"Shares\":5,\"Proceeds\":750,\"Cost\":600,\"Fees\":0,\"Gain\":150,\"GainBase\":150,"
            "\"HoldingDays\":123,\"Term\":\"short\"}]},\"Dividends\":{\"Gross\":0,\"Tax\":0,\"Net\":0,"
            "\"BySymbol\":null},\"Interest\":0,\"Fees\":0,\"AccountCosts\":0}\n");
  // Three tables parted by empty lines, with CRLF line ends, two decimals for money and dates
  // without the time. Without dividends by symbol only their total row is written.
  EXPECT_EQ(api::YearReportCsv(r),
            "kind,symbol,date,shares,currency,proceeds,cost,fees,gain,gain_base,holding_days,term\r\n"
            "sale,ABC,2024-06-03,10,USD,1500.00,1000.00,0.00,500.00,500.00,460,long\r\n"
            "sale,ABC,2024-06-03,5,USD,750.00,600.00,0.00,150.00,150.00,123,short\r\n"
            "\r\n"
            "kind,symbol,currency,gross,tax,net\r\n"
            "dividends total,,USD,0.00,0.00,0.00\r\n"
            "\r\n"
            "total,currency,amount\r\n"
            "short term,USD,150.00\r\n"
            "long term,USD,500.00\r\n"
            "realized,USD,650.00\r\n"
            "interest,USD,0.00\r\n"
            "fees,USD,0.00\r\n"
            "account costs,USD,0.00\r\n");
}

}  // namespace
