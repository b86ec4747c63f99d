// Reporting periods: quarters, half years and full years.
#pragma once

#include <cstdint>
#include <string>

#include "platform/timetext/time.h"

namespace model {

using platform::timetext::Time;

// "Q", "H" or "Y".
using PeriodType = std::string;
inline const PeriodType kQuarter = "Q";
inline const PeriodType kHalfYear = "H";
inline const PeriodType kFullYear = "Y";

// One reporting period; ID is 0 until stored. Start and End are the first
// and last day, at midnight UTC.
struct Period {
  int64_t ID = 0;
  PeriodType Type;
  int64_t Year = 0;
  int64_t Index = 0;
  Time Start;
  Time End;
};

// Midnight UTC of a proleptic Gregorian date; month 0/13 and day 0 normalise.
Time date(int64_t year, int64_t month, int64_t day);

Period QuarterPeriod(int64_t year, int64_t q);
Period HalfYearPeriod(int64_t year, int64_t h);
Period FullYearPeriod(int64_t year);

}  // namespace model
