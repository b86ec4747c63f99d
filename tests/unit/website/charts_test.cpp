/*
 * Builds small series and slice lists by hand, renders them with the website's chart functions,
 * and checks the returned markup as plain text. The helpers pull labels, coordinates and widths
 * out with regular expressions, so a drawn point can be compared with the grid line of the tick it
 * should sit on instead of with fixed pixel positions. Line charts are checked for scale, gaps,
 * dates and escaping, allocation charts for order, grouping, shares and bar widths. The patterns
 * rely on class names and attribute order in the SVG, so a change of markup can fail a test while
 * the picture stays right.
 */
#include "website/charts.h"

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace {

using platform::timetext::Time;
using domain::returns::SeriesPoint;
using website::AllocationChart;
using website::AllocationSlice;
using website::GroupSlices;
using website::ValueChart;

// Midnight on a day of January 2023 at offset 0, so the difference between two day numbers is the
// elapsed time in whole days.
Time day(int d) { return Time::FromCivil(2023, 1, d, 0, 0, 0, 0, 0); }

// Returns the first capture group of each match, in text order, so the pattern must contain a
// group. Without a match the result is empty, which is why callers check the size or use at()
// before reading an element.
std::vector<std::string> matches(const std::string& text, const std::string& pattern) {
  std::vector<std::string> out;
  // The iterator keeps a pointer to the regex, so it must be a named object that outlives the
  // loop.
  const std::regex re(pattern);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator();
       ++it) {
    out.push_back((*it)[1]);
  }
  return out;
}

// Turns an SVG points attribute into x,y pairs: "64.0,20.5 80.0,31" gives (64, 20.5) and (80, 31).
// Whatever stands between the pairs is skipped.
std::vector<std::pair<double, double>> parsePoints(const std::string& points) {
  std::vector<std::pair<double, double>> out;
  const std::regex re(R"(([-0-9.]+),([-0-9.]+))");
  for (auto it = std::sregex_iterator(points.begin(), points.end(), re);
       it != std::sregex_iterator(); ++it) {
    out.emplace_back(std::stod((*it)[1]), std::stod((*it)[2]));
  }
  return out;
}

// The y of each value tick's grid line, by the tick's label.
std::map<std::string, double> tickLines(const std::string& svg) {
  std::map<std::string, double> out;
  // The label must follow its line element directly. A line with no tick text right after it is
  // left out of the map, so axes or other rules do not count as ticks.
  const std::regex re(R"re(<line [^>]*y1="([-0-9.]+)"[^>]*/><text class="tick"[^>]*>([^<]*)</text>)re");
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), re); it != std::sregex_iterator();
       ++it) {
    // If two ticks had the same label, the later one would replace the earlier.
    out[(*it)[2]] = std::stod((*it)[1]);
  }
  return out;
}

// Values run from 1000 to 2000 over 20 days, with uneven gaps between the dates, so that placing
// by date and placing by index give different results.
TEST(ValueChart, PointsSitOnTheirTicksAndDates) {
  const std::vector<SeriesPoint> points = {
      {day(1), 1000.0, 1000},
      {day(6), 1500.0, 1000},
      {day(11), std::nullopt, 2000},  // a missing rate that day
      {day(21), 2000.0, 2000},
  };
  const std::string svg = ValueChart(points, "EUR");
  EXPECT_NE(svg.find("<title>Value and net money brought in (EUR), 2023-01-01 to 2023-01-21</title>"),
            std::string::npos)
      << svg.substr(0, 400);

  const auto ticks = tickLines(svg);
  for (const char* label : {"0", "500", "1k", "1.5k", "2k"}) {
    // A missing label is reported here by name; the at() calls further down would then throw and
    // end the test.
    EXPECT_TRUE(ticks.contains(label)) << label;
  }
  // The missing value breaks the value line in two.
  const auto valueLines = matches(svg, R"re(class="line-value"[^>]*points="([^"]*)")re");
  // The sizes are asserted, not just expected, because the elements are indexed next.
  ASSERT_EQ(valueLines.size(), 2u);
  const auto run1 = parsePoints(valueLines[0]);
  const auto run2 = parsePoints(valueLines[1]);
  ASSERT_EQ(run1.size(), 2u);
  ASSERT_EQ(run2.size(), 1u);
  const auto netLines = matches(svg, R"re(class="line-net"[^>]*points="([^"]*)")re");
  // The net figure is known on all four days, so its line stays in one piece where the value line
  // breaks.
  ASSERT_EQ(netLines.size(), 1u);
  const auto net = parsePoints(netLines[0]);
  ASSERT_EQ(net.size(), 4u);

  // Values on their tick lines, dates in proportion to the time elapsed.
  EXPECT_NEAR(run1[0].second, ticks.at("1k"), 0.06);
  // The small tolerance allows for coordinates being rounded when they are printed.
  EXPECT_NEAR(run1[1].second, ticks.at("1.5k"), 0.06);
  EXPECT_NEAR(run2[0].second, ticks.at("2k"), 0.06);
  // The third net point belongs to the day without a value; it is still drawn, at 2000.
  EXPECT_NEAR(net[2].second, ticks.at("2k"), 0.06);
  const double x0 = run1[0].first, x3 = run2[0].first;
  EXPECT_LT(x0, x3);
  // Day 6 is 5 days into a span of 20, a quarter of the width, and day 11 is half. Spacing the
  // four points evenly would give a third and two thirds instead.
  EXPECT_NEAR((run1[1].first - x0) / (x3 - x0), 5.0 / 20, 1e-3);
  EXPECT_NEAR((net[2].first - x0) / (x3 - x0), 10.0 / 20, 1e-3);
  // Both lines share one x scale, so the same first date gives the same x.
  EXPECT_DOUBLE_EQ(net[0].first, x0);

  // Dates at the ends and the middle; the last point named with its figures.
  EXPECT_EQ(matches(svg, R"re(<text class="date"[^>]*>([^<]*)</text>)re"),
            (std::vector<std::string>{"2023-01-01", "2023-01-11", "2023-01-21"}));
  EXPECT_NE(svg.find("2023-01-21: value 2000.00 EUR, net brought in 2000.00 EUR"), std::string::npos);
}

TEST(ValueChart, NegativeNetAndSinglePoint) {
  // More taken out than brought in: the scale reaches below 0.
  const std::vector<SeriesPoint> points = {{day(1), 100.0, 100}, {day(2), 50.0, -300}};
  const std::string svg = ValueChart(points, "USD");
  const auto ticks = tickLines(svg);
  // Asserted first, since the position of this tick is looked up below.
  ASSERT_TRUE(ticks.contains("-300"));
  const auto net = parsePoints(matches(svg, R"re(class="line-net"[^>]*points="([^"]*)")re").at(0));
  ASSERT_EQ(net.size(), 2u);
  // SVG y grows downwards, so a larger y is lower on the chart.
  EXPECT_GT(net[1].second, ticks.at("0"));  // drawn below the zero line
  EXPECT_NEAR(net[1].second, ticks.at("-300"), 0.06);

  // With one point the first and last dates coincide and no time elapses between them. The chart
  // must still come out, with the date written once and one value line.
  const std::vector<SeriesPoint> one = {{day(3), 10.0, 10}};
  const std::string single = ValueChart(one, "USD");
  EXPECT_EQ(matches(single, R"re(<text class="date"[^>]*>([^<]*)</text>)re"),
            std::vector<std::string>{"2023-01-03"});
  EXPECT_EQ(matches(single, R"re(class="line-value"[^>]*points="([^"]*)")re").size(), 1u);
}

// The currency text is put into the markup, so it is given characters that are special in HTML.
TEST(ValueChart, EscapesTextAndShowsTheEmptyState) {
  const std::vector<SeriesPoint> points = {{day(1), 1.0, 1}, {day(2), 2.0, 1}};
  const std::string svg = ValueChart(points, "<b>&\"'");
  EXPECT_EQ(svg.find("<b>"), std::string::npos);
  // The ampersand of each entity must not be escaped a second time: "<" gives "&lt;", not
  // "&amp;lt;". Quotes come out as numeric references.
  EXPECT_NE(svg.find("(&lt;b&gt;&amp;&#34;&#39;)"), std::string::npos);
  EXPECT_NE(svg.find("value (&lt;b&gt;&amp;&#34;&#39;)"), std::string::npos);

  // No points at all gives the shared message in place of an SVG with empty axes.
  const std::string empty = ValueChart({}, "EUR");
  EXPECT_EQ(empty, website::NoTradesYet());
  EXPECT_NE(empty.find("no trades yet"), std::string::npos);
  EXPECT_EQ(empty.find("<svg"), std::string::npos);
}

TEST(IndexChart, BothLinesAroundOneHundred) {
  // The second field is the benchmark and the third the portfolio, so the last point is 110 for
  // the benchmark and 120 for the portfolio.
  const std::vector<domain::BenchmarkPoint> points = {
      {day(1), 100.0, 100.0},
      {day(11), std::nullopt, 95.0},  // the benchmark without a price that day
      {day(21), 110.0, 120.0},
  };
  const std::string svg = website::IndexChart(points, "S&P");
  EXPECT_NE(svg.find("<title>Portfolio (time-weighted) and S&amp;P as indices from 100, 2023-01-01 to "
                     "2023-01-21</title>"),
            std::string::npos);
  const auto ticks = tickLines(svg);
  // The grid holds the values and not 0: 90 to 120 by tens, the 100 line marked.
  EXPECT_FALSE(ticks.contains("0"));
  for (const char* label : {"90", "100", "110", "120"}) EXPECT_TRUE(ticks.contains(label)) << label;
  // Finds a grid line in the marking colour directly followed by a tick label; the y is left open,
  // so this alone does not show which tick it is.
  EXPECT_NE(svg.find(R"(stroke="#8c8c8c" stroke-width="1"/><text class="tick" x="64.0" y=")"), std::string::npos);
  const auto portfolio = matches(svg, R"re(class="line-portfolio"[^>]*points="([^"]*)")re");
  // The portfolio has a figure on all three days, so the benchmark's gap must not split its line.
  ASSERT_EQ(portfolio.size(), 1u);
  const auto p = parsePoints(portfolio[0]);
  ASSERT_EQ(p.size(), 3u);
  EXPECT_NEAR(p[0].second, ticks.at("100"), 0.06);
  EXPECT_NEAR(p[2].second, ticks.at("120"), 0.06);
  // The missing point breaks the benchmark's line.
  const auto benchmark = matches(svg, R"re(class="line-benchmark"[^>]*points="([^"]*)")re");
  ASSERT_EQ(benchmark.size(), 2u);
  // The second run holds just the last day, where the benchmark stands at 110.
  EXPECT_NEAR(parsePoints(benchmark[1]).at(0).second, ticks.at("110"), 0.06);
  EXPECT_NE(svg.find("2023-01-21: portfolio 120.00, S&amp;P 110.00"), std::string::npos);
  EXPECT_NE(svg.find(">S&amp;P (price)</text>"), std::string::npos);
  // The escaped "S&amp;P" does not contain this text, so a hit would mean one place was left
  // unescaped.
  EXPECT_EQ(svg.find("S&P"), std::string::npos);
  EXPECT_EQ(website::IndexChart({}, "S"), website::NoTradesYet());
}

// Slices come back largest first, with ties in label order and values of zero or less dropped.
// Past ten, the remainder is summed into one last slice.
TEST(GroupSlices, TenByValueThenOther) {
  struct Case {
    const char* name;
    std::vector<AllocationSlice> in;
    std::vector<std::pair<std::string, double>> want;
  };
  std::vector<AllocationSlice> twelve;
  // S1 to S12 carry the values 1 to 12 in rising order, so the input is the reverse of the wanted
  // order. S12 to S3 stay, and S2 and S1 become "other" with 2 + 1 = 3.
  for (int i = 1; i <= 12; ++i) twelve.push_back({"S" + std::to_string(i), double(i)});
  std::vector<std::pair<std::string, double>> twelveWant;
  for (int i = 12; i >= 3; --i) twelveWant.emplace_back("S" + std::to_string(i), double(i));
  twelveWant.emplace_back("other", 1 + 2);
  // S1 to S10 sit exactly on the limit, so no "other" slice may appear.
  std::vector<AllocationSlice> ten(twelve.begin(), twelve.begin() + 10);
  std::vector<std::pair<std::string, double>> tenWant;
  for (int i = 10; i >= 1; --i) tenWant.emplace_back("S" + std::to_string(i), double(i));

  const Case cases[] = {
      {"none", {}, {}},
      {"largest first, ties by label", {{"B", 5}, {"A", 5}, {"C", 9}}, {{"C", 9}, {"A", 5}, {"B", 5}}},
      {"nothing for flat or short positions", {{"A", 0}, {"B", -3}, {"C", 2}}, {{"C", 2}}},
      {"ten stay ten", ten, tenWant},
      {"past ten the rest is other", twelve, twelveWant},
  };
  for (const Case& c : cases) {
    const auto got = GroupSlices(c.in);
    // Stops before the loop could index past the end of the shorter list.
    ASSERT_EQ(got.size(), c.want.size()) << c.name;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].label, c.want[i].first) << c.name;
      EXPECT_DOUBLE_EQ(got[i].value, c.want[i].second) << c.name;
      // The flag is set on the summed slice alone.
      EXPECT_EQ(got[i].grouped, c.want[i].first == "other") << c.name;
    }
  }
}

TEST(AllocationChart, BarsInProportionToValue) {
  // The zero slice is dropped, leaving a total of 3600 + 1573.2 = 5173.2. SAP is then 3600 /
  // 5173.2 = 69.59% and AAPL 30.41%.
  const std::string svg = AllocationChart({{"SAP", 3600}, {"AAPL", 1573.2}, {"X<&>", 0}}, "EUR");
  EXPECT_NE(svg.find("<title>Allocation by market value (EUR)</title>"), std::string::npos);
  EXPECT_EQ(matches(svg, R"re(<g class="slice" data-label="([^"]*)")re"),
            (std::vector<std::string>{"SAP", "AAPL"}));
  EXPECT_EQ(matches(svg, R"re(data-share="([^"]*)")re"),
            (std::vector<std::string>{"69.59", "30.41"}));
  const auto widths = matches(svg, R"re(<rect class="bar"[^>]*width="([^"]*)")re");
  ASSERT_EQ(widths.size(), 2u);
  // Compares the ratio of the widths, about 2.288, so the test does not depend on how wide the
  // chart is.
  EXPECT_NEAR(std::stod(widths[0]) / std::stod(widths[1]), 3600 / 1573.2, 0.01);
  // The visible text rounds the share to one decimal, while data-share holds two.
  EXPECT_NE(svg.find("69.6% \u00B7 3600.00 EUR"), std::string::npos);
  EXPECT_NE(svg.find("AAPL: 1573.20 EUR (30.4%)"), std::string::npos);
}

TEST(AllocationChart, EscapesOthersAndEmptyState) {
  std::vector<AllocationSlice> many;
  // S0 to S10 are worth 10 to 20, and with the slice of 1 added below there are twelve. S10 to S1
  // stay, and "other" is 10 + 1 = 11.
  for (int i = 0; i < 11; ++i) many.push_back({"S" + std::to_string(i), 10.0 + i});
  many.push_back({"<i>&", 1});
  const std::vector<std::string> notValued = {"NO\"PRICE"};
  const std::string svg = AllocationChart(many, "EUR", notValued);
  const auto labels = matches(svg, R"re(<g class="slice" data-label="([^"]*)")re");
  ASSERT_EQ(labels.size(), 11u);
  // "other" ties with S1 at 11 but still comes last.
  EXPECT_EQ(labels.back(), "other");
  // The marked-up symbol was folded into "other", so this says nothing about escaping a slice's
  // own label; the chart built below does that.
  EXPECT_EQ(svg.find("<i>"), std::string::npos);
  EXPECT_NE(svg.find("not valued (no price or rate): NO&#34;PRICE"), std::string::npos);

  // The escaped symbol itself, when it is among the ten.
  const std::string own = AllocationChart({{"<i>&", 5}}, "EUR");
  EXPECT_NE(own.find("data-label=\"&lt;i&gt;&amp;\""), std::string::npos);
  EXPECT_EQ(own.find("<i>"), std::string::npos);

  // A slice of zero leaves nothing to draw, yet the symbols without a price must still be named.
  const std::string empty = AllocationChart({{"A", 0}}, "EUR", notValued);
  EXPECT_NE(empty.find("no open positions"), std::string::npos);
  EXPECT_NE(empty.find("NO&#34;PRICE"), std::string::npos);
  EXPECT_EQ(empty.find("<svg"), std::string::npos);
}

}  // namespace
