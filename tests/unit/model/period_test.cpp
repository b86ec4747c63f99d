/*
 * Pins how calendar input becomes UTC days: model::date normalises months and days that are out of
 * range, and the quarter, half-year and full-year constructors set the first and last day of a
 * period. Both tests walk a table and pass the resulting times to one shared midnight check, so a
 * right day with a stray hour or offset still fails. End is midnight at the start of the last day,
 * not the first moment after the period.
 */
#include "model/period.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using model::Period;
using platform::timetext::Time;

struct Ymd {
  int64_t year;
  int month;
  int day;
};

// Checks that `t` is midnight UTC of the given calendar day.
void expectMidnightUTC(const Time& t, Ymd want) {
  const auto w = t.Wall();
  // Wall() is compared as UTC below, which holds only while the offset is zero.
  EXPECT_EQ(t.Offset(), 0);
  EXPECT_EQ(w.year, want.year);
  EXPECT_EQ(w.month, want.month);
  EXPECT_EQ(w.day, want.day);
  EXPECT_EQ(w.hour, 0);
  EXPECT_EQ(w.minute, 0);
  EXPECT_EQ(w.second, 0);
  EXPECT_EQ(w.nanosecond, 0);
}

// Day 0 is the last day of the month before, and month 0 is the December before. So {2024, 13, 0}
// is day 0 of January 2025, which is 31 December 2024. The rows for day 0 of March probe the leap
// rule: 1900 divides by 100 but not by 400 and gives 28 February, while 2000 gives the 29th.
TEST(PeriodDate, NormalisesLikeProlepticGregorian) {
  struct Case {
    int64_t year, month, day;
    Ymd want;
  };
  const std::vector<Case> cases = {
      {2024, 3, 15, {2024, 3, 15}},
      {2024, 0, 1, {2023, 12, 1}},
      {2024, 1, 0, {2023, 12, 31}},
      {2024, 13, 0, {2024, 12, 31}},
      {2024, 13, 1, {2025, 1, 1}},
      {2024, 3, 0, {2024, 2, 29}},
      {2023, 3, 0, {2023, 2, 28}},
      {1900, 3, 0, {1900, 2, 28}},
      {2000, 3, 0, {2000, 2, 29}},
      {999, 7, 0, {999, 6, 30}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.year << "-" << c.month << "-" << c.day);
    expectMidnightUTC(model::date(c.year, c.month, c.day), c.want);
  }
}

TEST(PeriodConstructors, Examples) {
  struct Case {
    std::string name;
    Period got;
    std::string type;
    int64_t year;
    int64_t index;
    Ymd start;
    Ymd end;
  };
  // Quarters and halves treat an index out of range differently. A quarter keeps the index and
  // gets December of the year before, the same days as date(2024, 0, 1) and date(2024, 1, 0). A
  // half-year turns 0, 7 and -1 into index 2 with the dates of the second half.
  const std::vector<Case> cases = {
      {"Q1", model::QuarterPeriod(2024, 1), "Q", 2024, 1, {2024, 1, 1}, {2024, 3, 31}},
      {"Q2", model::QuarterPeriod(2024, 2), "Q", 2024, 2, {2024, 4, 1}, {2024, 6, 30}},
      {"Q3", model::QuarterPeriod(2024, 3), "Q", 2024, 3, {2024, 7, 1}, {2024, 9, 30}},
      {"Q4", model::QuarterPeriod(2024, 4), "Q", 2024, 4, {2024, 10, 1}, {2024, 12, 31}},
      {"Q5 keeps its index", model::QuarterPeriod(2024, 5), "Q", 2024, 5, {2023, 12, 1}, {2023, 12, 31}},
      {"Q0 keeps its index", model::QuarterPeriod(2024, 0), "Q", 2024, 0, {2023, 12, 1}, {2023, 12, 31}},
      {"Q-1 keeps its index", model::QuarterPeriod(2024, -1), "Q", 2024, -1, {2023, 12, 1}, {2023, 12, 31}},
      {"H1", model::HalfYearPeriod(2024, 1), "H", 2024, 1, {2024, 1, 1}, {2024, 6, 30}},
      {"H2", model::HalfYearPeriod(2024, 2), "H", 2024, 2, {2024, 7, 1}, {2024, 12, 31}},
      {"H0 is the second half", model::HalfYearPeriod(2024, 0), "H", 2024, 2, {2024, 7, 1}, {2024, 12, 31}},
      {"H7 is the second half", model::HalfYearPeriod(2024, 7), "H", 2024, 2, {2024, 7, 1}, {2024, 12, 31}},
      {"H-1 is the second half", model::HalfYearPeriod(2024, -1), "H", 2024, 2, {2024, 7, 1}, {2024, 12, 31}},
      {"Y", model::FullYearPeriod(2024), "Y", 2024, 1, {2024, 1, 1}, {2024, 12, 31}},
      {"Y 999", model::FullYearPeriod(999), "Y", 999, 1, {999, 1, 1}, {999, 12, 31}},
      {"Q1 999", model::QuarterPeriod(999, 1), "Q", 999, 1, {999, 1, 1}, {999, 3, 31}},
      {"H1 999", model::HalfYearPeriod(999, 1), "H", 999, 1, {999, 1, 1}, {999, 6, 30}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got.ID, 0);
    EXPECT_EQ(c.got.Type, c.type);
    EXPECT_EQ(c.got.Year, c.year);
    EXPECT_EQ(c.got.Index, c.index);
    expectMidnightUTC(c.got.Start, c.start);
    expectMidnightUTC(c.got.End, c.end);
  }
}

}  // namespace
