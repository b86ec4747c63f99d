/*
 * Pins the forms in which times are stored: full text, integers and plain dates. FormatStored
 * writes the wall clock with its own offset, and ParseStored reads that back along with several
 * shorter layouts. FromStoredInteger tells seconds from milliseconds by size alone. ParseStored
 * reports a mismatch as the zero Time, which is also a valid stored value, whereas ParseDate
 * returns an empty optional, so only the latter lets a caller tell failure from the year 1.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/timetext/stored.h"
#include "platform/timetext/time.h"

namespace platform::timetext {
namespace {

// Offsets are counted in seconds east of UTC, so +05:30 is 5 * 3600 + 30 * 60 = 19800.
constexpr int32_t kHour = 3600;

// Shared by the FormatStored and FormatDate tables; the name serves only to label a failure.
struct FormatCase {
  const char* name;
  Time time;
  const char* want;
};

TEST(FormatStored, Table) {
  // The last two arguments of FromCivil are nanoseconds and offset. Trailing zeros of the fraction
  // are dropped, so 250000000 gives ".25", and 0 leaves out the point as well. A negative offset
  // is negated as a whole: -(9 * kHour + 30 * 60) is -09:30, while negating the hours alone would
  // give -08:30.
  const std::vector<FormatCase> cases = {
      {"offset +02:00 kept", Time::FromCivil(2024, 3, 15, 10, 30, 0, 0, 2 * kHour),
       "2024-03-15 10:30:00+02:00"},
      {"offset -05:00 kept", Time::FromCivil(2024, 3, 15, 10, 30, 0, 0, -5 * kHour),
       "2024-03-15 10:30:00-05:00"},
      {"offset +05:30", Time::FromCivil(2024, 1, 2, 3, 4, 5, 0, 5 * kHour + 30 * 60),
       "2024-01-02 03:04:05+05:30"},
      {"offset -09:30", Time::FromCivil(2024, 1, 2, 3, 4, 5, 0, -(9 * kHour + 30 * 60)),
       "2024-01-02 03:04:05-09:30"},
      {"quarter second UTC", Time::FromCivil(2024, 3, 15, 8, 30, 0, 250000000, 0),
       "2024-03-15 08:30:00.25+00:00"},
      {"nanosecond precision", Time::FromCivil(2024, 3, 15, 8, 30, 0, 123456789, 0),
       "2024-03-15 08:30:00.123456789+00:00"},
      {"one nanosecond", Time::FromCivil(2024, 3, 15, 8, 30, 0, 1, 0),
       "2024-03-15 08:30:00.000000001+00:00"},
      {"half second", Time::FromCivil(2024, 3, 15, 8, 30, 0, 500000000, 0),
       "2024-03-15 08:30:00.5+00:00"},
      {"zero time", Time{}, "0001-01-01 00:00:00+00:00"},
      {"end of day", Time::FromCivil(1999, 12, 31, 23, 59, 59, 0, 0), "1999-12-31 23:59:59+00:00"},
      {"year 999 padded", Time::FromCivil(999, 6, 1, 0, 0, 0, 0, 0), "0999-06-01 00:00:00+00:00"},
      {"unix epoch", Time::FromUnix(0, 0), "1970-01-01 00:00:00+00:00"},
      {"leap day", Time::FromCivil(2024, 2, 29, 12, 0, 0, 0, 0), "2024-02-29 12:00:00+00:00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatStored(c.time), c.want) << c.name;
  }
}

TEST(FormatStored, WallClockIsNotConverted) {
  // The same instant shown at two offsets gives two texts.
  const Time utc = Time::FromCivil(2024, 3, 15, 8, 30, 0, 0, 0);
  EXPECT_EQ(FormatStored(utc), "2024-03-15 08:30:00+00:00");
  // In() keeps the instant and moves the wall clock: 08:30 becomes 10:30 at +02:00 and 03:30 at
  // -05:00.
  EXPECT_EQ(FormatStored(utc.In(2 * kHour)), "2024-03-15 10:30:00+02:00");
  EXPECT_EQ(FormatStored(utc.In(-5 * kHour)), "2024-03-15 03:30:00-05:00");
}

struct ParseCase {
  const char* text;
  Time want;
};

TEST(ParseStored, EveryLayout) {
  // 10:30:45 at offset 0, the value expected of each layout that has seconds but neither a
  // fraction nor an offset.
  const Time noon = Time::FromCivil(2024, 3, 15, 10, 30, 45, 0, 0);
  const Time frac = Time::FromCivil(2024, 3, 15, 10, 30, 45, 250000000, 0);
  // A text without an offset is read as UTC, and missing clock parts are zero. "-00:00" means the
  // same as "+00:00". In "+02:00Z" the Z is merely dropped, so the offset before it still counts.
  const std::vector<ParseCase> cases = {
      // 1. "YYYY-MM-DD hh:mm:ss[.f]±hh:mm"
      {"2024-03-15 10:30:45+02:00", Time::FromCivil(2024, 3, 15, 10, 30, 45, 0, 2 * kHour)},
      {"2024-03-15 10:30:45.25+02:00",
       Time::FromCivil(2024, 3, 15, 10, 30, 45, 250000000, 2 * kHour)},
      {"2024-03-15 10:30:45-05:00", Time::FromCivil(2024, 3, 15, 10, 30, 45, 0, -5 * kHour)},
      {"2024-03-15 10:30:45+00:00", noon},
      {"2024-03-15 10:30:45-00:00", noon},
      // 2. "YYYY-MM-DDThh:mm:ss[.f]±hh:mm"
      {"2024-03-15T10:30:45+02:00", Time::FromCivil(2024, 3, 15, 10, 30, 45, 0, 2 * kHour)},
      {"2024-03-15T10:30:45.123456789-05:30",
       Time::FromCivil(2024, 3, 15, 10, 30, 45, 123456789, -(5 * kHour + 30 * 60))},
      // 3. "YYYY-MM-DD hh:mm:ss[.f]"
      {"2024-03-15 10:30:45.25", frac},
      {"2024-03-15 10:30:45.000000001", Time::FromCivil(2024, 3, 15, 10, 30, 45, 1, 0)},
      // 4. "YYYY-MM-DDThh:mm:ss[.f]"
      {"2024-03-15T10:30:45.25", frac},
      // 5. "YYYY-MM-DD hh:mm:ss"
      {"2024-03-15 10:30:45", noon},
      // 6. "YYYY-MM-DDThh:mm:ss"
      {"2024-03-15T10:30:45", noon},
      // 7. "YYYY-MM-DD hh:mm"
      {"2024-03-15 10:30", Time::FromCivil(2024, 3, 15, 10, 30, 0, 0, 0)},
      // 8. "YYYY-MM-DDThh:mm"
      {"2024-03-15T10:30", Time::FromCivil(2024, 3, 15, 10, 30, 0, 0, 0)},
      // 9. "YYYY-MM-DD"
      {"2024-03-15", Time::FromCivil(2024, 3, 15, 0, 0, 0, 0, 0)},
      // Trailing Z removed, then read as UTC.
      {"2024-03-15T10:30:45Z", noon},
      {"2024-03-15 10:30:45.25Z", frac},
      {"2024-03-15T10:30Z", Time::FromCivil(2024, 3, 15, 10, 30, 0, 0, 0)},
      {"2024-03-15Z", Time::FromCivil(2024, 3, 15, 0, 0, 0, 0, 0)},
      {"2024-03-15 10:30:45+02:00Z", Time::FromCivil(2024, 3, 15, 10, 30, 45, 0, 2 * kHour)},
      // The zero time's own stored form.
      {"0001-01-01 00:00:00+00:00", Time{}},
      {"2024-02-29", Time::FromCivil(2024, 2, 29, 0, 0, 0, 0, 0)},
      {"2000-02-29 23:59:59", Time::FromCivil(2000, 2, 29, 23, 59, 59, 0, 0)},
  };
  for (const auto& c : cases) {
    const Time got = ParseStored(c.text);
    EXPECT_EQ(got, c.want) << c.text << " read as " << FormatStored(got);
  }
}

TEST(ParseStored, OffsetAndInstantKept) {
  const Time t = ParseStored("2024-03-15 10:30:00-05:00");
  // Offset, wall clock and instant are checked one by one, so this test does not depend on what
  // comparing two Time values covers.
  EXPECT_EQ(t.Offset(), -5 * kHour);
  EXPECT_EQ(t.Wall().hour, 10);
  // 10:30 at -05:00 is 15:30 UTC.
  EXPECT_EQ(t.Unix(), Time::FromCivil(2024, 3, 15, 15, 30, 0, 0, 0).Unix());
  EXPECT_EQ(ParseStored("2024-03-15 10:30:00+02:00").Offset(), 2 * kHour);
  EXPECT_EQ(ParseStored("2024-03-15 10:30:00Z").Offset(), 0);
}

TEST(ParseStored, RoundTrip) {
  // Takes in fractions of 1 and 999999999 nanoseconds, the smallest and largest that nine digits
  // hold, and offsets with and without minutes. If FormatStored dropped precision or the offset,
  // these would not come back equal.
  const std::vector<Time> times = {
      Time{},
      Time::FromCivil(2024, 3, 15, 10, 30, 0, 0, 2 * kHour),
      Time::FromCivil(2024, 3, 15, 10, 30, 0, 0, -5 * kHour),
      Time::FromCivil(2024, 3, 15, 8, 30, 0, 250000000, 0),
      Time::FromCivil(1987, 7, 4, 23, 59, 59, 999999999, 14 * kHour),
      Time::FromCivil(2024, 12, 31, 0, 0, 1, 1, -(11 * kHour + 45 * 60)),
  };
  for (const auto& t : times) {
    EXPECT_EQ(ParseStored(FormatStored(t)), t) << FormatStored(t);
  }
}

TEST(ParseStored, NoMatchGivesZeroTime) {
  // A lone "Z" leaves an empty text once the Z is removed, and that matches no layout. Blanks are
  // not trimmed at either end.
  const std::vector<const char*> texts = {
      "",
      "Z",
      "garbage",
      "2024-03-15 10:30:45ZZ",        // only one Z is removed
      "2024-3-15",                    // month must have two digits
      "2024-03-5",                    // day must have two digits
      "24-03-15",                     // year must have four digits
      "02024-03-15",                  // ... exactly four
      "2024-13-01",                   // month out of range
      "2024-00-01",
      "2024-02-30",                   // day out of range for the month
      "2023-02-29",                   // not a leap year
      "1900-02-29",
      "2024-04-31",
      "2024-03-00",
      "2024-03-15 24:00:00",          // hour out of range
      "2024-03-15 10:60:00",          // minute out of range
      "2024-03-15 10:30:60",          // second out of range
      "2024-03-15 10:30:45+24:00",    // offset hour out of range
      "2024-03-15 10:30:45+02:60",    // offset minute out of range
      "2024-03-15 10:30:45+0200",     // offset without colon
      "2024-03-15 10:30:45+02",       // offset without minutes
      "2024-03-15 10:30:45.",         // point without digits
      "2024-03-15 10:30:45.1234567890",  // ten fraction digits
      "2024-03-15 10:30+02:00",       // no offset without seconds
      "2024-03-15 10:30.5",           // no fraction without seconds
      "2024-03-15 10",                // hour alone
      "2024-03-15 9:30:00",           // hour must have two digits
      "2024-03-15  10:30:00",
      "2024-03-15x10:30:00",
      " 2024-03-15",
      "2024-03-15 ",
      "2024/03/15",
      "2024-03-15 10:30:45 +02:00",
  };
  for (const char* text : texts) {
    const Time got = ParseStored(text);
    EXPECT_TRUE(got == Time{}) << '"' << text << "\" read as " << FormatStored(got);
  }
}

TEST(FromStoredInteger, Table) {
  // The instant 1700000000 seconds after the Unix epoch.
  const Time want = Time::FromCivil(2023, 11, 14, 22, 13, 20, 0, 0);
  struct Case {
    int64_t value;
    Time want;
  };
  // Values beyond 1000000000000 in either direction count milliseconds: 1000000000001 becomes
  // 1000000000 seconds and 1000000 nanoseconds. It follows that a millisecond count for an instant
  // between April 1938 and September 2001 is within the threshold and is read as seconds.
  const std::vector<Case> cases = {
      {1700000000, want},
      {1700000000000, want},
      {1700000000123, Time::FromCivil(2023, 11, 14, 22, 13, 20, 123000000, 0)},
      {0, Time::FromUnix(0, 0)},
      {-1, Time::FromUnix(-1, 0)},
      // The threshold itself still counts seconds.
      {1000000000000, Time::FromUnix(1000000000000, 0)},
      {-1000000000000, Time::FromUnix(-1000000000000, 0)},
      {1000000000001, Time::FromUnix(1000000000, 1000000)},
      // Negative milliseconds.
      {-1700000000000, Time::FromCivil(1916, 2, 18, 1, 46, 40, 0, 0)},
      {-1000000000001, Time::FromUnix(-1000000001, 999000000)},
      {-1700000000500, Time::FromUnix(-1700000001, 500000000)},
  };
  for (const auto& c : cases) {
    const Time got = FromStoredInteger(c.value);
    EXPECT_EQ(got, c.want) << c.value << " read as " << FormatStored(got);
    EXPECT_EQ(got.Offset(), 0) << c.value;
  }
  EXPECT_EQ(FormatStored(FromStoredInteger(1700000000)), "2023-11-14 22:13:20+00:00");
  // Negative milliseconds round down to the second, which keeps the nanoseconds from going
  // negative: -1000000000001 is -1000000001 seconds plus 999 milliseconds, hence the .999 just
  // before 22:13:20.
  EXPECT_EQ(FormatStored(FromStoredInteger(-1000000000001)),
            "1938-04-24 22:13:19.999+00:00");
}

TEST(FormatDate, Table) {
  // The date is that of the time's own wall clock: 23:30 at -05:00 is already 04:30 on the 16th in
  // UTC, yet the 15th is written. Years are padded to four digits but never cut, so 12345 yields a
  // text that ParseDate refuses.
  const std::vector<FormatCase> cases = {
      {"plain", Time::FromCivil(2024, 3, 15, 0, 0, 0, 0, 0), "2024-03-15"},
      {"year 999", Time::FromCivil(999, 1, 1, 0, 0, 0, 0, 0), "0999-01-01"},
      {"year 1", Time{}, "0001-01-01"},
      {"year 12345", Time::FromCivil(12345, 12, 31, 0, 0, 0, 0, 0), "12345-12-31"},
      {"own wall clock", Time::FromCivil(2024, 3, 15, 23, 30, 0, 0, -5 * kHour), "2024-03-15"},
      {"own wall clock east", Time::FromCivil(2024, 3, 16, 0, 30, 0, 0, 2 * kHour),
       "2024-03-16"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatDate(c.time), c.want) << c.name;
  }
}

TEST(ParseDate, Accepts) {
  struct Case {
    const char* text;
    Time want;
  };
  const std::vector<Case> cases = {
      {"2024-03-15", Time::FromCivil(2024, 3, 15, 0, 0, 0, 0, 0)},
      {"2024-01-01", Time::FromCivil(2024, 1, 1, 0, 0, 0, 0, 0)},
      {"2024-12-31", Time::FromCivil(2024, 12, 31, 0, 0, 0, 0, 0)},
      {"2024-02-29", Time::FromCivil(2024, 2, 29, 0, 0, 0, 0, 0)},
      {"0999-01-01", Time::FromCivil(999, 1, 1, 0, 0, 0, 0, 0)},
      {"0001-01-01", Time{}},
  };
  for (const auto& c : cases) {
    const std::optional<Time> got = ParseDate(c.text);
    // An assertion, because the lines below dereference the optional. Comparing with Time{} could
    // not replace it, as "0001-01-01" is accepted and yields just that value.
    ASSERT_TRUE(got.has_value()) << c.text;
    EXPECT_EQ(*got, c.want) << c.text;
    EXPECT_EQ(got->Offset(), 0) << c.text;
    EXPECT_EQ(FormatDate(*got), c.text);
  }
}

TEST(ParseDate, Rejects) {
  // Stricter than ParseStored, which takes "2024-03-15Z" and texts with a clock part. "abcd-ef-gh"
  // and "+024-03-15" have the right length and dashes, so only a check of each digit turns them
  // away.
  const std::vector<const char*> texts = {
      "", "2024", "2024-03", "2024-3-15", "2024-03-5", "999-01-01", "12345-01-01",
      "2024-13-01", "2024-00-10", "2024-02-30", "2023-02-29", "2024-03-32", "2024-03-00",
      "2024-03-15 00:00:00", "2024-03-15T00:00", "2024-03-15Z", " 2024-03-15", "2024-03-15 ",
      "2024/03/15", "abcd-ef-gh", "+024-03-15", "-024-03-15",
  };
  for (const char* text : texts) {
    EXPECT_FALSE(ParseDate(text).has_value()) << '"' << text << '"';
  }
}

}  // namespace
}  // namespace platform::timetext
