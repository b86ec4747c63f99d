/*
 * Checks the HTML that website::PerformanceSection builds from a performance report: the figures
 * with their sign and colour, the range and view buttons, the chart's polylines and the notes
 * under it. The tests that need data take a fresh report from one helper, change the fields that
 * matter to them, render it, and read the page back as text. Matching is by regular expression or
 * plain substring, so attribute order, spacing and escaping in the markup are part of what is
 * pinned.
 */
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

// Midnight on a day of January 2024, so two results lie whole days apart and the spans below can
// be worked out by hand.
Time day(int d) { return Time::FromCivil(2024, 1, d, 0, 0, 0, 0, 0); }

// Collects capture group 1 of each match in page order, so a pattern needs at least one group and
// an expected list checks order and count together. No match gives an empty vector.
std::vector<std::string> all(const std::string& text, const std::string& pattern) {
  std::vector<std::string> out;
  // Has to be a named local: the iterator keeps a pointer to the regex, which must outlive the
  // loop.
  const std::regex re(pattern);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it) {
    out.push_back((*it)[1]);
  }
  return out;
}

// The baseline is a two-day span with no benchmark and nothing missing. The series goes from 1000
// to 1080, which agrees with the 8.0 percent time-weighted figure. It is returned by value, so a
// test can alter its own copy freely.
PerformanceReport report() {
  PerformanceReport r;
  r.BaseCurrency = "EUR";
  r.From = day(1);
  r.To = day(3);
  r.Figures.timeWeightedPercent = 8.0;
  r.Figures.moneyWeightedPercent = -92.4915;  // per year: never shown for two days
  r.Figures.moneyWeightedPeriodPercent = -2.4915;
  r.Figures.simplePercent = std::nullopt;
  r.Figures.series = {{day(1), 1000.0, 1000, {}}, {day(2), 1100.0, 1000, {}}, {day(3), 1080.0, 1000, {}}};
  return r;
}

TEST(PerformanceSection, FiguresRangeSwitchAndChart) {
  const std::string html = website::PerformanceSection(report(), "1Y");
  EXPECT_EQ(all(html, R"re(data-range="([^"]*)")re"), (std::vector<std::string>{"1M", "1Y", "all"}));
  // The pattern wants data-range directly after the class attribute, so it picks out the active
  // button alone.
  EXPECT_EQ(all(html, R"re(class="range-btn active" data-range="([^"]*)")re"),
            std::vector<std::string>{"1Y"});
  EXPECT_NE(html.find("hx-get=\"/performance/fragment?range=1M\""), std::string::npos);
  EXPECT_EQ(all(html, R"re(<p class="perf-label">([^<]*)</p>)re"),
            (std::vector<std::string>{"Time-weighted", "Money-weighted", "Simple"}));
  // Signed to two decimals, coloured by sign; an unknown figure is a dash.
  // Under a year: the figures over the period only, each labelled so.
  EXPECT_EQ(all(html, R"re(<p class="perf-value[^"]*">([^<]*)</p>)re"),
            (std::vector<std::string>{"+8.00%", "-2.49%", "\xE2\x80\x94"}));
  // The captured text keeps its leading space: " up" for 8.0, " down" for -2.4915, and an empty
  // string for the unset simple figure, which gets no colour.
  EXPECT_EQ(all(html, R"re(<p class="perf-value([^"]*)">)re"),
            (std::vector<std::string>{" up", " down", ""}));
  EXPECT_EQ(all(html, R"re(<p class="perf-basis">([^<]*)</p>)re"),
            (std::vector<std::string>{"cumulative", "cumulative", "cumulative"}));
  EXPECT_EQ(html.find("per year"), std::string::npos);
  EXPECT_EQ(html.find("-92.49"), std::string::npos);
  EXPECT_EQ(html.find("data-chart"), std::string::npos);  // no benchmark, no switch to it
  const auto notes = all(html, R"re(<p class="perf-note">([^<]*)</p>)re");
  ASSERT_EQ(notes.size(), 3u);
  // Asks only that each note is longer than 20 bytes, which leaves the wording free to change.
  for (const auto& n : notes) EXPECT_GT(n.size(), 20u) << n;
  EXPECT_NE(html.find("<svg class=\"chart chart-value\""), std::string::npos);
  EXPECT_EQ(html.find("chart-note"), std::string::npos);  // nothing missing
}

TEST(PerformanceSection, AYearOrMoreAddsTheFiguresPerYear) {
  PerformanceReport r = report();
  r.To = Time::FromCivil(2024, 12, 31, 0, 0, 0, 0, 0);
  r.Figures.timeWeightedAnnualPercent = 7.9;
  const std::string html = website::PerformanceSection(r, "all");
  // Five rows for three figures: the time-weighted and money-weighted ones each gain a per-year
  // row straight after their cumulative row, while the simple one stays single.
  EXPECT_EQ(all(html, R"re(<div class="perf-row([^"]*)"><p class="perf-value[^"]*">[^<]*</p><p class="perf-basis">)re"),
            (std::vector<std::string>{"", " per-year", "", " per-year", ""}));
  EXPECT_EQ(all(html, R"re(<p class="perf-value[^"]*">([^<]*)</p>)re"),
            (std::vector<std::string>{"+8.00%", "+7.90%", "-2.49%", "-92.49%", "\xE2\x80\x94"}));
  EXPECT_EQ(all(html, R"re(<p class="perf-basis">([^<]*)</p>)re"),
            (std::vector<std::string>{"cumulative", "per year", "cumulative", "per year", "cumulative"}));
  // 365 days exactly is a year; a second less is not.
  r.To = Time::FromCivil(2024, 12, 31, 0, 0, 0, 0, 0);
  // Starting one second after midnight leaves 364 days, 23:59:59, just short of the limit. The 1
  // January start used above gives exactly 365 days, because 2024 is a leap year.
  r.From = Time::FromCivil(2024, 1, 1, 0, 0, 1, 0, 0);
  EXPECT_EQ(website::PerformanceSection(r, "all").find("per year"), std::string::npos);
  // From 31 December 2023 the span is 366 days, so the per-year rows return.
  r.From = Time::FromCivil(2023, 12, 31, 0, 0, 0, 0, 0);
  EXPECT_NE(website::PerformanceSection(r, "all").find("per year"), std::string::npos);
}

TEST(PerformanceSection, AgainstTheBenchmark) {
  PerformanceReport r = report();
  // Day 2 has no benchmark index while the portfolio's own values, 100, 110 and 108, are complete.
  // That gap is what splits the benchmark line below.
  r.Benchmark = domain::BenchmarkReport{
      "I&X", 10.0, {{day(1), 100.0, 100.0}, {day(2), std::nullopt, 110.0}, {day(3), 110.0, 108.0}}, {}};
  // The value view offers the switch, and keeps the range on it.
  const std::string value = website::PerformanceSection(r, "1M");
  EXPECT_EQ(all(value, R"re(class="range-btn active" data-chart="([^"]*)")re"), std::vector<std::string>{"value"});
  // The ampersand between query parameters must appear as &amp; because the URL sits inside an
  // HTML attribute.
  EXPECT_NE(value.find("data-chart=\"benchmark\" hx-get=\"/performance/fragment?range=1M&amp;view=benchmark\""),
            std::string::npos);
  EXPECT_NE(value.find("hx-get=\"/performance/fragment?range=1Y\""), std::string::npos);
  EXPECT_NE(value.find("<svg class=\"chart chart-value\""), std::string::npos);
  EXPECT_EQ(value.find("chart-index"), std::string::npos);

  // The benchmark view: both index lines, its figure, the range buttons keep the view.
  const std::string against = website::PerformanceSection(r, "1M", true);
  EXPECT_EQ(all(against, R"re(class="range-btn active" data-chart="([^"]*)")re"),
            std::vector<std::string>{"benchmark"});
  EXPECT_NE(against.find("hx-get=\"/performance/fragment?range=1Y&amp;view=benchmark\""), std::string::npos);
  EXPECT_EQ(against.find("chart-value"), std::string::npos);
  EXPECT_NE(against.find("<svg class=\"chart chart-index\""), std::string::npos);
  // The missing second day breaks the benchmark into two polylines, one on each side of the gap,
  // while the portfolio stays a single line.
  EXPECT_EQ(all(against, R"re(<polyline class="(line-[a-z]+)")re"),
            (std::vector<std::string>{"line-benchmark", "line-benchmark", "line-portfolio"}));  // a gap on the 2nd
  EXPECT_NE(against.find("<p class=\"benchmark-figures\"><b>I&amp;X</b> price return "
                         "<span class=\"perf-value up\">+10.00%</span> cumulative</p>"),
            std::string::npos);
  // The escaped form I&amp;X does not contain this substring, so a match would mean the name was
  // written raw somewhere on the page.
  EXPECT_EQ(against.find("I&X"), std::string::npos);
  EXPECT_EQ(against.find("chart-note"), std::string::npos);

  // Prices that do not reach back to the start: said so under the chart.
  r.Benchmark->ReturnPercent.reset();
  // With each index value cleared there is no benchmark segment left to draw, so only the
  // portfolio line is expected.
  for (auto& p : r.Benchmark->Series) p.index.reset();
  r.Benchmark->MissingPrices = {"I&X"};
  const std::string missing = website::PerformanceSection(r, "1M", true);
  // The date in the note matches the report's From, day(1). The expected text stops mid-sentence,
  // so the rest of the wording is not pinned.
  EXPECT_NE(missing.find("<p class=\"chart-note\">no price for I&amp;X on or before 2024-01-01, the start"),
            std::string::npos);
  EXPECT_EQ(all(missing, R"re(<polyline class="(line-[a-z]+)")re"), std::vector<std::string>{"line-portfolio"});
  // Asked for without a benchmark: the value view.
  r.Benchmark.reset();
  // The third argument still asks for the benchmark view, but without a benchmark in the report
  // the section falls back to the value chart.
  EXPECT_NE(website::PerformanceSection(r, "1M", true).find("chart-value"), std::string::npos);
}

TEST(PerformanceSection, NoSignOnWhatRoundsToZero) {
  PerformanceReport r = report();
  // At two decimals -0.001 would print as -0.00 and 0.004 as +0.00. Sign and colour must therefore
  // follow the rounded value, not the raw one.
  r.Figures.timeWeightedPercent = -0.001;
  r.Figures.moneyWeightedPeriodPercent = 0.004;
  r.Figures.simplePercent = 0.0;
  const std::string html = website::PerformanceSection(r, "all");
  EXPECT_EQ(all(html, R"re(<p class="perf-value[^"]*">([^<]*)</p>)re"),
            (std::vector<std::string>{"0.00%", "0.00%", "0.00%"}));
  EXPECT_EQ(html.find("perf-value up"), std::string::npos);
  EXPECT_EQ(html.find("perf-value down"), std::string::npos);
}

TEST(PerformanceSection, NamesWhatIsMissingEscaped) {
  // One name without a price and two without a rate show both separators: a comma between names, a
  // semicolon between the two kinds of gap.
  PerformanceReport r = report();
  r.MissingPrices = {"A<B"};
  r.MissingRates = {"SEK", "N&K"};
  const std::string html = website::PerformanceSection(r, "all");
  EXPECT_NE(html.find("<p class=\"chart-note\">no price for A&lt;B; no exchange rate for SEK, N&amp;K</p>"),
            std::string::npos)
      << html.substr(html.size() - 200);
  EXPECT_EQ(html.find("A<B"), std::string::npos);
}

// A report with an empty series yields exactly the NoTradesYet fragment, with no figures or
// buttons around it.
TEST(PerformanceSection, NoSeriesIsNoTradesYet) {
  PerformanceReport r;
  r.BaseCurrency = "USD";
  EXPECT_EQ(website::PerformanceSection(r, "all"), website::NoTradesYet());
}

}  // namespace

namespace {

TEST(PerformanceSection, FiguresBeyondTheDoublesAreUnknownAndNamed) {
  // Infinity and NaN stand in for overflowed results, while the simple figure stays unset as the
  // helper left it. All three show a dash.
  PerformanceReport r = report();
  r.Figures.timeWeightedPercent = std::numeric_limits<double>::infinity();
  r.Figures.moneyWeightedPeriodPercent = std::nan("");
  const std::string html = website::PerformanceSection(r, "all");
  EXPECT_EQ(all(html, R"re(<p class="perf-value[^"]*">([^<]*)</p>)re"),
            (std::vector<std::string>{"\xE2\x80\x94", "\xE2\x80\x94", "\xE2\x80\x94"}));
  // Only the two non-finite figures are named. The simple one is merely unknown, so it must not be
  // listed as too large.
  EXPECT_NE(html.find("<p class=\"chart-note\">too large to show: Time-weighted cumulative, "
                      "Money-weighted cumulative</p>"),
            std::string::npos);
  // This is a substring search over the whole page, so ordinary words count too: "info" or
  // "finance" in a label or note would fail it.
  for (const char* bad : {"inf", "Inf", "nan", "NaN"}) EXPECT_EQ(html.find(bad), std::string::npos) << bad;
}

}  // namespace
