/*
 * Checks the money formatting and the HTML of the income chart against exact expected text. The
 * formatting cases call fmtMoney directly. The chart cases build a small calendar by hand, render
 * it with IncomeSection and read the month groups back with a regex, so attribute names and their
 * order in the markup are part of what is pinned. An empty calendar must give a placeholder
 * paragraph instead of a chart.
 */
#include "website/income_chart.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "website/number_locale.h"

namespace {

using website::fmtMoney;
using website::NumberLocale;

TEST(NumberLocale, MoneyForms) {
  struct Case {
    double v;
    NumberLocale locale;
    const char* want;
  };
  const Case cases[] = {
      {65383.29, NumberLocale::En, "65,383.29"},
      {65383.29, NumberLocale::De, "65.383,29"},
      {65383.29, NumberLocale::Fr, "65\u202F383,29"},
      {3670961000000, NumberLocale::En, "3,670,961,000,000.00"},
      {-1234567.005, NumberLocale::En, "-1,234,567.00"},  // the double lies below the tie
      {999.995, NumberLocale::De, "1.000,00"},  // rounds up into a new group
      {100, NumberLocale::En, "100.00"},
      {-0.5, NumberLocale::Fr, "-0,50"},
  };
  for (const Case& c : cases) EXPECT_EQ(fmtMoney(c.v, c.locale), c.want) << c.v;
  EXPECT_EQ(website::ParseNumberLocale("de"), NumberLocale::De);
  // Locale names match case-sensitively, and an empty name gives no value.
  EXPECT_FALSE(website::ParseNumberLocale("DE"));
  EXPECT_FALSE(website::ParseNumberLocale(""));
}

// 12 months received (only April and December with money), then 12 to
// come with one payment in April.
domain::DividendCalendar calendar() {
  domain::DividendCalendar c;
  for (int m = 1; m <= 12; ++m) c.Received.push_back({"2024-" + std::string(m < 10 ? "0" : "") + std::to_string(m), 0.0, 0.0, 0.0});
  c.Received[3].Net = 1048.5;
  c.Received[11].Net = 97;
  // Forecast holds single payments, not months: two fall in April, 2097 + 3 = 2100, and
  // ForecastTotal is set by hand to agree.
  c.Forecast = {{"2025-04", "KO", 2097.0}, {"2025-04", "PEP", 3.0}};
  c.ForecastTotal = 2100;
  return c;
}

TEST(IncomeSection, BarsReceivedThenForecastAndTotals) {
  const std::string html = website::IncomeSection(calendar(), "EUR", NumberLocale::De);
  // data-net keeps a plain decimal point even though the section is rendered with the German
  // locale.
  const std::regex month("<g class=\"month (received|forecast)\" data-month=\"(\\d{4}-\\d{2})\" data-net=\"([0-9.]*)\">");
  std::vector<std::string> kinds, months, nets;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), month); it != std::sregex_iterator(); ++it) {
    kinds.push_back((*it)[1]);
    months.push_back((*it)[2]);
    nets.push_back((*it)[3]);
  }
  // Fatal on mismatch, because the fixed indexes below would read past shorter vectors.
  ASSERT_EQ(months.size(), 24u);
  EXPECT_EQ(months.front(), "2024-01");
  EXPECT_EQ(months[12], "2025-01");
  EXPECT_EQ(months.back(), "2025-12");
  EXPECT_EQ(kinds[11], "received");
  EXPECT_EQ(kinds[12], "forecast");
  EXPECT_EQ(nets[3], "1048.50");
  EXPECT_EQ(nets[15], "2100.00");  // both symbols of April 2025
  EXPECT_EQ(nets[16], "0.00");
  EXPECT_NE(html.find("<title>2025-04 forecast: 2.100,00 EUR</title>"), std::string::npos);
  EXPECT_NE(html.find("<b class=\"income-received\">1.145,50 EUR</b>"), std::string::npos);
  EXPECT_NE(html.find("<b class=\"income-forecast\">2.100,00 EUR</b>"), std::string::npos);
  // No chart text under 11 units.
  const std::regex size("font-size=\"(\\d+)\"");
  for (auto it = std::sregex_iterator(html.begin(), html.end(), size); it != std::sregex_iterator(); ++it) {
    EXPECT_GE(std::stoi((*it)[1]), 11);
  }

  // A received month exists but holds no money and nothing is forecast, which still counts as
  // empty.
  domain::DividendCalendar none;
  none.Received = {{"2024-12", 0.0, 0.0, 0.0}};
  EXPECT_EQ(website::IncomeSection(none, "EUR", NumberLocale::En), "<p class=\"chart-empty\">no dividends yet</p>");
}

}  // namespace
