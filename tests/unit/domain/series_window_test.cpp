/*
 * Runs domain::CheckSeriesWindow over a table of windows and steps around its limit of 20,000
 * points, checking which ones it accepts and the error text of those it refuses.
 */
#include <gtest/gtest.h>

#include "domain/series_window.h"

namespace {

using platform::timetext::Time;
using domain::returns::Step;

Time day(int64_t y, int64_t m, int64_t d) { return Time::FromCivil(y, m, d, 0, 0, 0, 0, 0); }

TEST(SeriesWindow, AtMost20000Points) {
  struct Case {
    const char* name;
    Time from, to;
    Step step;
    bool ok;
  };
  const Time start = day(2000, 1, 1);
  // Day numbers past the month's end carry into later dates, so 1 + 19999 is 19,999 days after
  // `start`: 19,999 day ends plus `to` make 20,000 points.
  const Case cases[] = {
      // Day ends at the last second of each day before `to`, then `to`.
      {"20,000 days' points", start, day(2000, 1, 1 + 19999), Step::Day, true},
      {"one more", start, day(2000, 1, 1 + 20000), Step::Day, false},
      {"all of the stored range by month", day(1900, 1, 1), day(2199, 12, 31), Step::Month, true},
      {"all of the stored range by week", day(1900, 1, 1), day(2199, 12, 31), Step::Week, true},
      {"all of the stored range by day", day(1900, 1, 1), day(2199, 12, 31), Step::Day, false},
      {"any year a query can name", day(0, 1, 1), day(9999, 12, 31), Step::Month, false},
      {"an empty window", start, start, Step::Day, true},
      {"from after to", day(2001, 1, 1), start, Step::Day, true},
  };
  for (const Case& c : cases) {
    auto st = domain::CheckSeriesWindow(c.from, c.to, c.step);
    EXPECT_EQ(st.has_value(), c.ok) << c.name;
    // error() is read only when there is one; a window accepted against expectation has already
    // failed above.
    if (!c.ok && !st) {
      EXPECT_EQ(st.error().text, "too many points: use a longer step or a shorter window");
    }
  }
}

}  // namespace
