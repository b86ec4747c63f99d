/*
 * Builds quarter, half-year and full-year periods from a year and an index, taking both edges from
 * date(), which gives midnight UTC. The ID is left at 0.
 */
#include "model/period.h"

#include <array>
#include <utility>

namespace model {

Time date(int64_t year, int64_t month, int64_t day) {
  return Time::FromCivil(year, month, day, 0, 0, 0, 0, 0);
}

Period QuarterPeriod(int64_t year, int64_t q) {
  static constexpr std::array<std::pair<int64_t, int64_t>, 4> kMonths{{
      {1, 3}, {4, 6}, {7, 9}, {10, 12}}};
  // An unknown quarter is not refused: months (0, 0) give December of the
  // previous year, stored under the index asked for.
  std::pair<int64_t, int64_t> months{0, 0};
  if (q >= 1 && q <= 4) months = kMonths[static_cast<size_t>(q - 1)];
  Period p;
  p.Type = kQuarter;
  p.Year = year;
  p.Index = q;
  p.Start = date(year, months.first, 1);
  // Day 0 of the following month is the last day of the wanted one, so no table of month lengths
  // is needed: quarter 4 asks for month 13, day 0, and gets 31 December.
  p.End = date(year, months.second + 1, 0);
  return p;
}

Period HalfYearPeriod(int64_t year, int64_t h) {
  Period p;
  p.Type = kHalfYear;
  p.Year = year;
  if (h == 1) {
    p.Index = 1;
    p.Start = date(year, 1, 1);
    p.End = date(year, 7, 0);
  } else {
    // Every h other than 1 ends here and is stored as 2.
    p.Index = 2;
    p.Start = date(year, 7, 1);
    p.End = date(year, 12, 31);
  }
  return p;
}

Period FullYearPeriod(int64_t year) {
  Period p;
  p.Type = kFullYear;
  p.Year = year;
  p.Index = 1;
  p.Start = date(year, 1, 1);
  p.End = date(year, 12, 31);
  return p;
}

}  // namespace model
