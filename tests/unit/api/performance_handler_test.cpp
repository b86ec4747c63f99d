// The returns route's query and reply: what the query takes and refuses,
// and the reply's shape with its nulls.
#include "api/performance_handler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "platform/timetext/time.h"

namespace {

using platform::timetext::Time;
using domain::PerformanceInput;
using domain::PerformanceReport;
using domain::returns::Step;

// Runs query strings through ReadPerformanceQuery and hand-built reports through
// EncodePerformance, comparing failure texts and JSON byte for byte. The query test fills a fresh
// input for each string, so nothing carries over between cases. The JSON tests grow one report in
// steps, each copied from the one before, so a changed byte points to the field just set. This
// helper gives midnight at offset zero, which is why its times print with a Z.
Time day(int y, int m, int d) { return Time::FromCivil(y, m, d, 0, 0, 0, 0, 0); }

TEST(PerformanceQuery, ReadsAndRejects) {
  struct Case {
    const char* query;
    const char* error;  // nullptr: accepted
    bool prefix = false;  // the error only starts with `error`
  };
  const Case cases[] = {
      {"", nullptr},
      {"from=2023-01-02&to=2024-01-02&step=week&method=fifo", nullptr},
      {"from=2023-01-02T10:00:00%2B02:00&step=month", nullptr},
      {"from=2023-01-02T10:00:00+02:00", nullptr},  // an unescaped '+'
      {"from=yesterday",
       "from must be an RFC 3339 time, such as 2024-05-01T12:00:00Z, or a date, such as 2024-05-01, "
       "not \"yesterday\""},
      {"to=2024-13-01",
       "to must be an RFC 3339 time, such as 2024-05-01T12:00:00Z, or a date, such as 2024-05-01, "
       "not \"2024-13-01\""},
      {"step=year", "unknown step \"year\": want \"day\", \"week\" or \"month\""},
      {"method=lifo", "unknown method \"lifo\": want \"average\" or \"fifo\""},
      {"from=2024-02-01&to=2024-01-01", "from must not be after to"},
      {"from=%zz", "invalid query: ", true},  // then the form reader's own text
  };
  for (const Case& c : cases) {
    // A new input for each case: a value set by an accepted query would otherwise still be there
    // when the next one is read.
    PerformanceInput in;
    auto st = api::ReadPerformanceQuery(c.query, in);
    if (c.error == nullptr) {
      // The message looks at the error only when there is one; an accepted query has no error to
      // read.
      EXPECT_TRUE(st.has_value()) << c.query << ": " << (st ? "" : st.error().text);
    } else {
      // Fatal, unlike the check above, because the lines below read the error and there is none if
      // the query was accepted.
      ASSERT_FALSE(st.has_value()) << c.query;
      if (c.prefix) {
        EXPECT_TRUE(st.error().text.starts_with(c.error)) << st.error().text;
      } else {
        EXPECT_EQ(st.error().text, c.error) << c.query;
      }
    }
  }
  // The benchmark asked for replaces the setting's; an empty one asks for none.
  for (const auto& [query, want] : {std::pair{"benchmark=SPY", "SPY"}, {"benchmark=", ""}, {"step=day", "SET"}}) {
    PerformanceInput in;
    // SET stands for the value from the settings. An empty benchmark counts as given and clears
    // it, while a query that does not name the benchmark leaves it alone.
    in.BenchmarkSymbol = "SET";
    ASSERT_TRUE(api::ReadPerformanceQuery(query, in)) << query;
    EXPECT_EQ(in.BenchmarkSymbol, want) << query;
  }
  PerformanceInput in;
  ASSERT_TRUE(api::ReadPerformanceQuery("from=2023-01-02T10:00:00+02:00&to=2024-01-02&step=week", in));
  ASSERT_TRUE(in.From.has_value());
  // The last argument is the offset in seconds: 7200 is the +02:00 of the query, whose bare '+'
  // form decoding turns into a space before the time is read.
  EXPECT_EQ(*in.From, Time::FromCivil(2023, 1, 2, 10, 0, 0, 0, 7200));
  EXPECT_EQ(in.To, day(2024, 1, 2));
  EXPECT_EQ(in.Step, Step::Week);
}

TEST(PerformanceJson, ShapeAndNulls) {
  // With no start, no figures and empty lists, these keys are still written, as null. An empty
  // list also becomes null and not [], so a client has to accept null for Series, Prices and
  // Rates.
  PerformanceReport none;
  none.BaseCurrency = "EUR";
  none.To = day(2024, 1, 2);
  auto text = api::EncodePerformance(none);
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text,
            "{\"BaseCurrency\":\"EUR\",\"From\":null,\"To\":\"2024-01-02T00:00:00Z\","
            "\"SimpleReturnPercent\":null,\"TimeWeightedReturnPercent\":null,"
            "\"MoneyWeightedReturnPercent\":null,\"Series\":null,"
            "\"Missing\":{\"Prices\":null,\"Rates\":null},"
            "\"TimeWeightedReturnAnnualPercent\":null,\"MoneyWeightedReturnPeriodPercent\":null}\n");

  PerformanceReport one = none;
  one.From = day(2024, 1, 1);
  one.Figures.simplePercent = 2.5;
  // A point whose value is unknown stays in the series with a null Value beside its NetInvested of
  // 100; it is not dropped. No NotFinite key follows, since an absent value is not an overflow.
  one.Figures.series = {{day(2024, 1, 2), std::nullopt, 100}};
  one.MissingRates = {"SEK"};
  auto second = api::EncodePerformance(one);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(*second,
            "{\"BaseCurrency\":\"EUR\",\"From\":\"2024-01-01T00:00:00Z\",\"To\":\"2024-01-02T00:00:00Z\","
            "\"SimpleReturnPercent\":2.5,\"TimeWeightedReturnPercent\":null,"
            "\"MoneyWeightedReturnPercent\":null,"
            "\"Series\":[{\"Date\":\"2024-01-02T00:00:00Z\",\"Value\":null,\"NetInvested\":100}],"
            "\"Missing\":{\"Prices\":null,\"Rates\":[\"SEK\"]},"
            "\"TimeWeightedReturnAnnualPercent\":null,\"MoneyWeightedReturnPeriodPercent\":null}\n");

  // A figure beyond the doubles is unknown and named, never a failed encoding.
  PerformanceReport huge = one;
  // Three kinds of bad number, positive and negative infinity and a NaN inside a point, each have
  // to become null, because JSON has no spelling for them.
  huge.Figures.simplePercent = std::numeric_limits<double>::infinity();
  huge.Figures.moneyWeightedPercent = -std::numeric_limits<double>::infinity();
  huge.Figures.series = {{day(2024, 1, 2), std::nan(""), 100}};
  auto third = api::EncodePerformance(huge);
  ASSERT_TRUE(third.has_value());
  // NotFinite follows the order of the keys in the report and names Series once for the whole
  // list, not the point. TimeWeightedReturnPercent is null too but not named, as it was never set.
  EXPECT_EQ(*third,
            "{\"BaseCurrency\":\"EUR\",\"From\":\"2024-01-01T00:00:00Z\",\"To\":\"2024-01-02T00:00:00Z\","
            "\"SimpleReturnPercent\":null,\"TimeWeightedReturnPercent\":null,"
            "\"MoneyWeightedReturnPercent\":null,"
            "\"Series\":[{\"Date\":\"2024-01-02T00:00:00Z\",\"Value\":null,\"NetInvested\":100}],"
            "\"Missing\":{\"Prices\":null,\"Rates\":[\"SEK\"]},"
            "\"TimeWeightedReturnAnnualPercent\":null,\"MoneyWeightedReturnPeriodPercent\":null,"
            "\"NotFinite\":[\"SimpleReturnPercent\",\"MoneyWeightedReturnPercent\",\"Series\"]}\n");
}

TEST(PerformanceJson, BenchmarkComesLast) {
  PerformanceReport r;
  r.BaseCurrency = "EUR";
  r.From = day(2024, 1, 1);
  r.To = day(2024, 1, 2);
  r.Figures.series = {{day(2024, 1, 2), 1000.0, 1000}};
  // Encoded before the benchmark is set, so that the second text can be compared with it as a
  // prefix.
  const std::string without = api::EncodePerformance(r).value();
  r.Benchmark = domain::BenchmarkReport{"SPY", 10.0, {{day(2024, 1, 2), 110.0, 105.5}}, {}};
  const std::string with = api::EncodePerformance(r).value();
  const std::string tail = ",\"Benchmark\":{\"Symbol\":\"SPY\",\"ReturnPercent\":10,"
                           "\"Series\":[{\"Date\":\"2024-01-02T00:00:00Z\",\"Index\":110,\"PortfolioIndex\":105.5}],"
                           "\"Missing\":{\"Prices\":null,\"Rates\":null}}}\n";
  // The same bytes as without it, then the benchmark.
  EXPECT_EQ(with, without.substr(0, without.size() - 2) + tail);

  // Prices that do not cover the window; a figure beyond the doubles.
  r.Benchmark = domain::BenchmarkReport{"SPY", std::nullopt, {{day(2024, 1, 2), std::nullopt,
                                                              std::numeric_limits<double>::infinity()}}, {"SPY"}};
  // The missing Index is merely null, while the infinite PortfolioIndex puts Benchmark into
  // NotFinite. That list is written ahead of the benchmark, so Benchmark stays the last key even
  // then.
  EXPECT_TRUE(api::EncodePerformance(r).value().ends_with(
      ",\"NotFinite\":[\"Benchmark\"],\"Benchmark\":{\"Symbol\":\"SPY\",\"ReturnPercent\":null,"
      "\"Series\":[{\"Date\":\"2024-01-02T00:00:00Z\",\"Index\":null,\"PortfolioIndex\":null}],"
      "\"Missing\":{\"Prices\":[\"SPY\"],\"Rates\":null}}}\n"));
}

}  // namespace
