#include "domain/dividend_calendar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "api/dividend_calendar_handler.h"
#include "domain/input_builder.h"

namespace {

using domain::CalendarInput;
using domain::DividendCalendar;
using model::BuyType;
using model::SellType;
using platform::timetext::Time;

Time day(int y, int m, int d) { return Time::FromCivil(y, m, d, 0, 0, 0, 0, 0); }
double cents(double v) { return std::round(v * 100) / 100; }

struct Builder : test_inputs::InputBuilder<Builder, CalendarInput> {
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
  EXPECT_EQ(forecast, (std::vector<std::pair<std::string, double>>{
                          {"2025-04", 97.00}, {"2025-07", 97.00}, {"2025-10", 97.00}, {"2025-12", 97.00}}));
  EXPECT_EQ(cents(*c.ForecastTotal), 388.00);
  // Received: every month of 2024.
  ASSERT_EQ(c.Received.size(), 12u);
  EXPECT_EQ(c.Received.front().Month, "2024-01");
  EXPECT_EQ(c.Received.back().Month, "2024-12");
  EXPECT_EQ(*c.Received[3].Net, 48.50);
  EXPECT_EQ(*c.Received[11].Net, 97.00);
  EXPECT_EQ(*c.Received[0].Net, 0);
}

TEST(DividendCalendar, WindowsSoldOutAndRates) {
  // Two years from 2025-01: each payment comes back in 2025 and 2026.
  Builder two = workedExample();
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
  EXPECT_EQ(cents(*b.build().ForecastTotal), 50.00);
}

TEST(DividendCalendar, Json) {
  Builder b(day(2025, 1, 1));
  b.in.Months = 1;
  b.trade("KO", BuyType, 100, 60, day(2024, 1, 2)).dividend("KO", 48.5, day(2024, 1, 5));
  auto text = api::EncodeDividendCalendar(b.build());
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text,
            "{\"Received\":[{\"Month\":\"2024-12\",\"Gross\":0,\"Tax\":0,\"Net\":0}],"
            "\"Forecast\":[{\"Month\":\"2025-01\",\"Symbol\":\"KO\",\"Net\":48.5}],\"ForecastTotal\":48.5}\n");
}

}  // namespace
