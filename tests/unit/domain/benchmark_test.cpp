// A benchmark beside the returns: its price return over the window, and it
// and the portfolio as indices from 100.
#include "domain/benchmark.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "domain/input_builder.h"
#include "domain/performance.h"

namespace {

using model::BuyType;
using platform::timetext::Time;
using domain::PerformanceInput;
using domain::PerformanceReport;
using domain::returns::Step;

Time day(int y, int m, int d) { return Time::FromCivil(y, m, d, 0, 0, 0, 0, 0); }

void expectNear(const std::optional<double>& got, double want, const char* what) {
  ASSERT_TRUE(got.has_value()) << what << " is null";
  EXPECT_NEAR(*got, want, 1e-9 * std::max(1.0, std::abs(want))) << what;
}

struct Builder : test_inputs::InputBuilder<Builder, PerformanceInput> {
  Builder& company(const char* symbol, const char* code) { return addCompany(symbol, code); }
  PerformanceReport measure() const {
    auto report = domain::MeasurePerformance(in);
    EXPECT_TRUE(report.has_value()) << (report ? "" : report.error().text);
    return report.value_or(PerformanceReport{});
  }
};

// Buy 10 ABC @100 on 2024-01-02, ABC at 105 on 2024-12-31; the benchmark
// IDX (in EUR, no rate needed) at 100 on 2024-01-02 and 110 on 2024-12-31.
Builder workedExample() {
  Builder b;
  b.in.To = day(2024, 12, 31);
  b.in.Step = Step::Month;
  b.in.BenchmarkSymbol = "IDX";
  b.company("ABC", "USD")
      .company("IDX", "EUR")
      .trade("ABC", BuyType, 10, 100, day(2024, 1, 2))
      .price("ABC", 105, day(2024, 12, 31))
      .price("IDX", 100, day(2024, 1, 2))
      .price("IDX", 110, day(2024, 12, 31));
  return b;
}

TEST(Benchmark, WorkedExample) {
  const PerformanceReport r = workedExample().measure();
  ASSERT_TRUE(r.Benchmark.has_value());
  const domain::BenchmarkReport& b = *r.Benchmark;
  EXPECT_EQ(b.Symbol, "IDX");
  expectNear(b.ReturnPercent, 10, "benchmark return");
  EXPECT_EQ(std::round(*b.ReturnPercent * 100) / 100, 10.00);
  EXPECT_TRUE(b.MissingPrices.empty());
  // One point per point of the portfolio's series, on its dates.
  ASSERT_EQ(b.Series.size(), r.Figures.series.size());
  ASSERT_EQ(b.Series.size(), 12u);
  for (size_t i = 0; i < b.Series.size(); ++i) {
    EXPECT_EQ(b.Series[i].date, r.Figures.series[i].date) << i;
    const bool last = i + 1 == b.Series.size();
    expectNear(b.Series[i].index, last ? 110 : 100, "benchmark index");
    expectNear(b.Series[i].portfolioIndex, last ? 105 : 100, "portfolio index");
  }
  expectNear(b.Series.back().portfolioIndex, 100 + *r.Figures.timeWeightedPercent, "the time-weighted return");
}

TEST(Benchmark, CoverageSplitsAndNoWindow) {
  // Prices that start after the window does: nothing known, the symbol named.
  Builder late = workedExample();
  late.in.Prices.erase(late.in.Prices.begin() + 1);  // IDX's 2024-01-02
  late.price("IDX", 104, day(2024, 3, 1));
  const PerformanceReport r = late.measure();
  ASSERT_TRUE(r.Benchmark.has_value());
  EXPECT_FALSE(r.Benchmark->ReturnPercent);
  EXPECT_EQ(r.Benchmark->MissingPrices, std::vector<std::string>{"IDX"});
  ASSERT_EQ(r.Benchmark->Series.size(), 12u);
  for (const auto& p : r.Benchmark->Series) {
    EXPECT_FALSE(p.index);
    EXPECT_TRUE(p.portfolioIndex);  // the portfolio's own line stays
  }

  // A 2-for-1 split in June: 55 after it is 110 before it.
  Builder split = workedExample();
  split.in.Prices.back().Price = 55;
  split.in.Splits.push_back(model::Split{1, "IDX", day(2024, 6, 3), 1, 2});
  const PerformanceReport s = split.measure();
  ASSERT_TRUE(s.Benchmark.has_value());
  expectNear(s.Benchmark->ReturnPercent, 10, "across a split");
  expectNear(s.Benchmark->Series[6].index, 100, "after the split, before a new price");

  // No trades and no `from`: no window, so nothing to compare or miss.
  Builder empty;
  empty.in.To = day(2024, 12, 31);
  empty.in.BenchmarkSymbol = "IDX";
  empty.company("IDX", "EUR").price("IDX", 100, day(2024, 1, 2));
  const PerformanceReport e = empty.measure();
  ASSERT_TRUE(e.Benchmark.has_value());
  EXPECT_FALSE(e.Benchmark->ReturnPercent);
  EXPECT_TRUE(e.Benchmark->Series.empty());
  EXPECT_TRUE(e.Benchmark->MissingPrices.empty());
  // With a `from` the benchmark's return is there even without trades.
  empty.in.From = day(2024, 1, 2);
  empty.price("IDX", 90, day(2024, 7, 1));
  expectNear(empty.measure().Benchmark->ReturnPercent, -10, "without trades");

  // None asked for: none in the report.
  Builder none = workedExample();
  none.in.BenchmarkSymbol.clear();
  EXPECT_FALSE(none.measure().Benchmark.has_value());
}

TEST(Benchmark, MustBeACompany) {
  const Builder b = workedExample();
  EXPECT_TRUE(domain::CheckBenchmark(b.in.Companies, "IDX").has_value());
  const auto unknown = domain::CheckBenchmark(b.in.Companies, "NOPE");
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error().text, "company with symbol \"NOPE\" not found");
  EXPECT_EQ(unknown.error().kind, platform::ErrorKind::InvalidInput);
}

}  // namespace
