/*
 * Converts between wall-clock fields and a count of seconds, using integer arithmetic on day
 * numbers. FromCivil and Now both end in FromUnix, which brings the nanoseconds into range and
 * shifts the seconds to the internal epoch. Wall goes the other way and splits the seconds into a
 * date and a time of day. The offset is subtracted on the way in and added on the way out, so it
 * affects only how an instant is shown.
 */
#include "platform/timetext/time.h"

#include <chrono>

namespace platform::timetext {
namespace {

constexpr int64_t kNanosPerSecond = 1000000000;

// Rounds down where C++ division truncates toward zero, so second -1 falls on day -1 and not on
// day 0.
int64_t floorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

int64_t floorMod(int64_t a, int64_t b) { return a - floorDiv(a, b) * b; }

struct Ymd {
  int64_t year;
  int month;
  int day;
};

// Inverse of DaysFromCivil. Years start on 1 March here, which puts the leap day last; day 0
// becomes 719468, giving era 4, yoe 369, doy 306 and so 1970-01-01.
Ymd civilFromDays(int64_t z) {
  z += 719468;
  const int64_t era = floorDiv(z, 146097);
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const int64_t m = mp < 10 ? mp + 3 : mp - 9;
  const int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  return Ymd{y, static_cast<int>(m), static_cast<int>(d)};
}

}  // namespace

int64_t DaysFromCivil(int64_t year, int month, int day) {
  const int64_t y = year - (month <= 2 ? 1 : 0);
  const int64_t era = floorDiv(y, 400);
  const int64_t yoe = y - era * 400;
  const int64_t mp = month > 2 ? month - 3 : month + 9;
  const int64_t doy = (153 * mp + 2) / 5 + day - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

Time Time::FromCivil(int64_t year, int64_t month, int64_t day, int64_t hour,
                     int64_t minute, int64_t second, int64_t nanosecond,
                     int32_t offsetSeconds) {
  // Carry months into years first; days, hours and smaller units then carry
  // through plain arithmetic on the day count.
  const int64_t m0 = month - 1;
  // Month 13 gives m0 = 12, so the next year and m = 1; month 0 gives m0 = -1, so the previous
  // year and m = 12.
  year += floorDiv(m0, 12);
  const int m = static_cast<int>(floorMod(m0, 12)) + 1;
  second += floorDiv(nanosecond, kNanosPerSecond);
  nanosecond = floorMod(nanosecond, kNanosPerSecond);
  const int64_t days = DaysFromCivil(year, m, 1) + (day - 1);
  const int64_t local = days * 86400 + hour * 3600 + minute * 60 + second;
  return FromUnix(local - offsetSeconds, nanosecond, offsetSeconds);
}

Time Time::FromUnix(int64_t seconds, int64_t nanoseconds, int32_t offsetSeconds) {
  // Negative nanoseconds borrow a second: -1 becomes one second less and 999999999, the range
  // CompareInstant relies on.
  seconds += floorDiv(nanoseconds, kNanosPerSecond);
  Time t;
  t.secs_ = seconds + kUnixToInternal;
  t.nsec_ = static_cast<int32_t>(floorMod(nanoseconds, kNanosPerSecond));
  t.offset_ = offsetSeconds;
  return t;
}

Time Time::Now() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count();
  return FromUnix(floorDiv(ns, kNanosPerSecond), floorMod(ns, kNanosPerSecond), 0);
}

Civil Time::Wall() const {
  const int64_t local = Unix() + offset_;
  const int64_t days = floorDiv(local, 86400);
  const int64_t rem = local - days * 86400;
  const Ymd ymd = civilFromDays(days);
  Civil c;
  c.year = ymd.year;
  c.month = ymd.month;
  c.day = ymd.day;
  c.hour = static_cast<int>(rem / 3600);
  c.minute = static_cast<int>(rem / 60 % 60);
  c.second = static_cast<int>(rem % 60);
  c.nanosecond = nsec_;
  return c;
}

Time Time::In(int32_t offsetSeconds) const {
  Time t = *this;
  t.offset_ = offsetSeconds;
  return t;
}

}  // namespace platform::timetext
