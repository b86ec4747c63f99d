/*
 * Checks the age in calendar days at which a price counts as stale, with a table around the limit
 * and one pair of dates across the epoch.
 */
#include "domain/freshness.h"

#include <gtest/gtest.h>

namespace {

using platform::timetext::Time;

TEST(Freshness, PricesMoreThanFiveCalendarDaysOldAreStale) {
  const Time at = Time::FromCivil(2024, 6, 10, 12, 0, 0, 0, 0);
  struct Case {
    Time price;
    bool stale;
  };
  const Case cases[] = {
      {Time::FromCivil(2024, 6, 10, 0, 0, 0, 0, 0), false},
      {Time::FromCivil(2024, 6, 5, 0, 0, 0, 0, 0), false},    // five days: a long weekend
      {Time::FromCivil(2024, 6, 4, 23, 59, 59, 0, 0), true},  // six
      {Time::FromCivil(2024, 6, 5, 1, 0, 0, 0, 7200), true},  // 23:00 UTC on the 4th
      {Time::FromCivil(1969, 12, 31, 0, 0, 0, 0, 0), true},
      {Time::FromCivil(2024, 6, 11, 0, 0, 0, 0, 0), false},   // after the valuation date
  };
  for (const auto& c : cases) EXPECT_EQ(domain::IsStalePrice(c.price, at), c.stale) << c.price.Unix();
  // The price has a negative Unix time but is just one day older than the valuation date, so lying
  // before the epoch must not by itself make it stale.
  EXPECT_FALSE(domain::IsStalePrice(Time::FromCivil(1969, 12, 31, 0, 0, 0, 0, 0),
                                     Time::FromCivil(1970, 1, 1, 0, 0, 0, 0, 0)));
}

}  // namespace
