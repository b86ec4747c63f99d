/*
 * Pins the strict RFC 3339 text form in both directions, together with the range check for writing
 * and the month lengths. A text is parsed to a Time, its wall clock and offset are checked, and
 * write() turns the same two parts back into text. Refused input must give an error that quotes
 * it.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/timetext/calendar.h"
#include "platform/timetext/rfc3339.h"

namespace {

using platform::timetext::Time;

std::string write(const Time& t) {
  char buf[platform::timetext::kRfc3339MaxSize];
  // The writer returns the end of what it wrote, so the length is end - buf and no terminating NUL
  // is relied on.
  char* end = platform::timetext::WriteRfc3339(buf, t.Wall(), t.Offset());
  return std::string(buf, static_cast<size_t>(end - buf));
}

// Every text the reader takes is written back the same, offset and all.
TEST(Rfc3339Test, ReadsAndWritesTheSameText) {
  // Includes the limits: years 0000 and 9999, offsets of 23:59 either way, and one to nine
  // fraction digits. 2000 has a 29 February because it divides by 400.
  const std::vector<std::string> texts = {
      "2024-05-01T12:00:00Z",          "2024-05-01T12:00:00.5+02:00",
      "2024-05-01T07:30:05-05:30",     "1999-12-31T23:59:59.123456789Z",
      "2024-02-29T00:00:00Z",          "2000-02-29T23:59:59+23:59",
      "0000-01-01T00:00:00Z",          "9999-12-31T23:59:59.000000001-23:59",
  };
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    auto t = platform::timetext::ParseRfc3339(text);
    ASSERT_TRUE(t.has_value()) << t.error().text;
    EXPECT_TRUE(platform::timetext::CheckRfc3339(t->Wall(), t->Offset()).has_value());
    EXPECT_EQ(write(*t), text);
  }
}

TEST(Rfc3339Test, RefusesOtherForms) {
  // Stricter than ISO 8601 at large: "T" and "Z" must be upper case, the offset needs its colon,
  // and second 60 is refused, so a leap second cannot be read. 1900 divides by 100 but not by 400,
  // so it has no 29 February.
  const std::vector<std::string> texts = {
      "",
      "2024-05-01",
      "2024-05-01 12:00:00Z",
      "2024-05-01t12:00:00Z",
      "2024-05-01T12:00:00z",
      "2024-05-01T12:00:00",
      "2024-05-01T12:00:00.Z",
      "2024-05-01T12:00:00.1234567890Z",
      "2024-05-01T12:00:00+0200",
      "2024-05-01T12:00:00+24:00",
      "2024-05-01T24:00:00Z",
      "2024-05-01T12:60:00Z",
      "2024-05-01T12:00:60Z",
      "2024-13-01T12:00:00Z",
      "2023-02-29T12:00:00Z",
      "1900-02-29T12:00:00Z",
      "2024-04-31T12:00:00Z",
      "2024-05-00T12:00:00Z",
      "+024-05-01T12:00:00Z",
  };
  for (const auto& text : texts) {
    auto t = platform::timetext::ParseRfc3339(text);
    ASSERT_FALSE(t.has_value()) << text;
    EXPECT_EQ(t.error().text, "cannot parse \"" + text + "\" as an RFC 3339 time");
  }
}

TEST(Rfc3339Test, ChecksYearAndOffsetRange) {
  struct Case {
    Time t;
    std::string failure;  // empty: writable
  };
  // Offsets are in seconds: 86399 is 23:59:59 and still has hour 23, while 86400 reaches hour 24
  // and is refused, with either sign.
  const std::vector<Case> cases = {
      {Time::FromCivil(9999, 12, 31, 0, 0, 0, 0, 0), ""},
      {Time::FromCivil(10000, 1, 1, 0, 0, 0, 0, 0), "time year 10000 outside of range [0,9999]"},
      {Time::FromCivil(-1, 1, 1, 0, 0, 0, 0, 0), "time year -1 outside of range [0,9999]"},
      {Time::FromCivil(2024, 1, 1, 0, 0, 0, 0, 86399), ""},
      {Time::FromCivil(2024, 1, 1, 0, 0, 0, 0, 86400), "time zone offset hour outside of range [0,23]"},
      {Time::FromCivil(2024, 1, 1, 0, 0, 0, 0, -86400), "time zone offset hour outside of range [0,23]"},
  };
  for (const auto& c : cases) {
    auto st = platform::timetext::CheckRfc3339(c.t.Wall(), c.t.Offset());
    EXPECT_EQ(st.has_value() ? "" : st.error().text, c.failure);
  }
}

TEST(CalendarTest, MonthLengths) {
  struct Case {
    int64_t year;
    int month;
    int days;
  };
  // The leap rule runs on through year 0 and below: 0 and -4 are leap years, -1 is not.
  const std::vector<Case> cases = {
      {2023, 1, 31}, {2023, 2, 28}, {2024, 2, 29}, {1900, 2, 28}, {2000, 2, 29},
      {0, 2, 29},    {2024, 4, 30}, {2024, 6, 30}, {2024, 9, 30}, {2024, 11, 30},
      {2024, 12, 31}, {-4, 2, 29},  {-1, 2, 28},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::timetext::DaysInMonth(c.year, c.month), c.days) << c.year << "-" << c.month;
  }
}

}  // namespace
