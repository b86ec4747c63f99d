#include "website/chart_fragments.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <regex>
#include <string>
#include <vector>

#include "website/charts.h"

namespace {

using platform::timetext::Time;
using domain::PerformanceReport;

Time day(int d) { return Time::FromCivil(2024, 1, d, 0, 0, 0, 0, 0); }

std::vector<std::string> all(const std::string& text, const std::string& pattern) {
  std::vector<std::string> out;
  const std::regex re(pattern);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it) {
    out.push_back((*it)[1]);
  }
  return out;
}

PerformanceReport report() {
  PerformanceReport r;
  r.BaseCurrency = "EUR";
  r.From = day(1);
  r.To = day(3);
  r.Figures.timeWeightedPercent = 8.0;
  r.Figures.moneyWeightedPercent = -2.4915;
  r.Figures.simplePercent = std::nullopt;
  r.Figures.series = {{day(1), 1000.0, 1000}, {day(2), 1100.0, 1000}, {day(3), 1080.0, 1000}};
  return r;
}

TEST(PerformanceSection, FiguresRangeSwitchAndChart) {
  const std::string html = website::PerformanceSection(report(), "1Y");
  EXPECT_EQ(all(html, R"re(data-range="([^"]*)")re"), (std::vector<std::string>{"1M", "1Y", "all"}));
  EXPECT_EQ(all(html, R"re(class="range-btn active" data-range="([^"]*)")re"),
            std::vector<std::string>{"1Y"});
  EXPECT_NE(html.find("hx-get=\"/performance/fragment?range=1M\""), std::string::npos);
  EXPECT_EQ(all(html, R"re(<p class="perf-label">([^<]*)</p>)re"),
            (std::vector<std::string>{"Time-weighted", "Money-weighted", "Simple"}));
  // Signed to two decimals, coloured by sign; an unknown figure is a dash.
  EXPECT_EQ(all(html, R"re(<p class="perf-value[^"]*">([^<]*)</p>)re"),
            (std::vector<std::string>{"+8.00%", "-2.49%", "\xE2\x80\x94"}));
  EXPECT_EQ(all(html, R"re(<p class="perf-value([^"]*)">)re"),
            (std::vector<std::string>{" up", " down", ""}));
  const auto notes = all(html, R"re(<p class="perf-note">([^<]*)</p>)re");
  ASSERT_EQ(notes.size(), 3u);
  for (const auto& n : notes) EXPECT_GT(n.size(), 20u) << n;
  EXPECT_NE(html.find("<svg class=\"chart chart-value\""), std::string::npos);
  EXPECT_EQ(html.find("chart-note"), std::string::npos);  // nothing missing
}

TEST(PerformanceSection, NoSignOnWhatRoundsToZero) {
  PerformanceReport r = report();
  r.Figures.timeWeightedPercent = -0.001;
  r.Figures.moneyWeightedPercent = 0.004;
  r.Figures.simplePercent = 0.0;
  const std::string html = website::PerformanceSection(r, "all");
  EXPECT_EQ(all(html, R"re(<p class="perf-value[^"]*">([^<]*)</p>)re"),
            (std::vector<std::string>{"0.00%", "0.00%", "0.00%"}));
  EXPECT_EQ(html.find("perf-value up"), std::string::npos);
  EXPECT_EQ(html.find("perf-value down"), std::string::npos);
}

TEST(PerformanceSection, NamesWhatIsMissingEscaped) {
  PerformanceReport r = report();
  r.MissingPrices = {"A<B"};
  r.MissingRates = {"SEK", "N&K"};
  const std::string html = website::PerformanceSection(r, "all");
  EXPECT_NE(html.find("<p class=\"chart-note\">no price for A&lt;B; no exchange rate for SEK, N&amp;K</p>"),
            std::string::npos)
      << html.substr(html.size() - 200);
  EXPECT_EQ(html.find("A<B"), std::string::npos);
}

TEST(PerformanceSection, NoSeriesIsNoTradesYet) {
  PerformanceReport r;
  r.BaseCurrency = "USD";
  EXPECT_EQ(website::PerformanceSection(r, "all"), website::NoTradesYet());
}

}  // namespace

namespace {

TEST(PerformanceSection, FiguresBeyondTheDoublesAreUnknownAndNamed) {
  PerformanceReport r = report();
  r.Figures.timeWeightedPercent = std::numeric_limits<double>::infinity();
  r.Figures.moneyWeightedPercent = std::nan("");
  const std::string html = website::PerformanceSection(r, "all");
  EXPECT_EQ(all(html, R"re(<p class="perf-value[^"]*">([^<]*)</p>)re"),
            (std::vector<std::string>{"\xE2\x80\x94", "\xE2\x80\x94", "\xE2\x80\x94"}));
  EXPECT_NE(html.find("<p class=\"chart-note\">too large to show: Time-weighted, Money-weighted</p>"),
            std::string::npos);
  for (const char* bad : {"inf", "Inf", "nan", "NaN"}) EXPECT_EQ(html.find(bad), std::string::npos) << bad;
}

}  // namespace
