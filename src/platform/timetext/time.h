// A point in time that keeps its own offset from UTC: the wall clock a
// client or the database wrote, together with that offset.
#pragma once

#include <compare>
#include <cstdint>

namespace platform::timetext {

// A wall-clock reading, as shown at some offset.
struct Civil {
  int64_t year = 1;
  int month = 1;   // 1..12
  int day = 1;     // 1..31
  int hour = 0;    // 0..23
  int minute = 0;  // 0..59
  int second = 0;  // 0..59
  int32_t nanosecond = 0;
};

// Value type. The default value is the zero time, 0001-01-01 00:00:00 UTC.
class Time {
 public:
  constexpr Time() = default;

  // The instant whose wall clock at `offsetSeconds` east of UTC reads the
  // given fields. Fields outside their range are normalised the proleptic
  // Gregorian way: month 13 is January of the next year, day 0 the last day
  // of the previous month, second 60 the next minute, and so on.
  static Time FromCivil(int64_t year, int64_t month, int64_t day, int64_t hour,
                        int64_t minute, int64_t second, int64_t nanosecond,
                        int32_t offsetSeconds);

  // The instant `seconds` (+ `nanoseconds`) after 1970-01-01 00:00:00 UTC,
  // shown at `offsetSeconds`.
  static Time FromUnix(int64_t seconds, int64_t nanoseconds,
                       int32_t offsetSeconds = 0);

  // The wall clock now, in UTC.
  static Time Now();

  int64_t Unix() const { return secs_ - kUnixToInternal; }  // whole seconds since the Unix epoch
  int32_t Nanosecond() const { return nsec_; }  // 0..999999999
  int32_t Offset() const { return offset_; }    // seconds east of UTC
  Civil Wall() const;                    // wall clock at the time's own offset
  bool IsZero() const { return secs_ == 0 && nsec_ == 0; }  // zero instant, any offset

  // The same instant shown at another offset.
  Time In(int32_t offsetSeconds) const;

  // Instants compare regardless of the offset they are shown at.
  // (In the header: folds and sweeps compare instants millions of times.)
  std::strong_ordering CompareInstant(const Time& other) const {
    if (auto c = secs_ <=> other.secs_; c != 0) return c;
    return nsec_ <=> other.nsec_;
  }
  bool Before(const Time& other) const { return CompareInstant(other) < 0; }
  bool After(const Time& other) const { return CompareInstant(other) > 0; }

  // Same instant and same offset.
  friend bool operator==(const Time&, const Time&) = default;

 private:
  static constexpr int64_t kUnixToInternal = 62135596800;  // 0001-01-01 to 1970-01-01
  int64_t secs_ = 0;    // seconds since 0001-01-01 00:00:00 UTC
  int32_t nsec_ = 0;
  int32_t offset_ = 0;
};

// Days since 1970-01-01 of a proleptic Gregorian date (month 1..12).
int64_t DaysFromCivil(int64_t year, int month, int day);

}  // namespace platform::timetext
