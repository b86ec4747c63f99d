/*
 * Converts between RFC 3339 text and civil time fields. Parsing checks the fixed punctuation
 * first, then reads the fields by position and hands them with the offset to Time::FromCivil.
 * Writing takes two steps: CheckRfc3339 has to accept the wall clock before WriteRfc3339 runs,
 * since the writer checks neither ranges nor buffer space.
 */
#include "platform/timetext/rfc3339.h"

#include <algorithm>
#include <string>

#include "platform/ascii.h"
#include "platform/timetext/calendar.h"

namespace platform::timetext {
namespace {

// Needs v in 0..99; from 100 on the first character would lie past '9'.
void put2(char* p, int v) {
  p[0] = static_cast<char>('0' + v / 10);
  p[1] = static_cast<char>('0' + v % 10);
}

}  // namespace

Result<Time> ParseRfc3339(std::string_view s) {
  const auto bad = [&] { return Fail("cannot parse \"" + std::string(s) + "\" as an RFC 3339 time"); };
  // Digits s[at..at+n) as a number, or -1.
  const auto num = [&](size_t at, size_t n) -> int64_t {
    if (at + n > s.size()) return -1;
    int64_t v = 0;
    for (size_t i = at; i < at + n; ++i) {
      if (!ascii::IsDigit(s[i])) return -1;
      v = v * 10 + (s[i] - '0');
    }
    return v;
  };
  // The shortest form has 19 characters up to the seconds plus a Z, so the read of s[19] below
  // stays in bounds.
  if (s.size() < 20 || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':') return bad();
  const int64_t year = num(0, 4);
  const int64_t month = num(5, 2);
  const int64_t day = num(8, 2);
  const int64_t hour = num(11, 2);
  const int64_t minute = num(14, 2);
  const int64_t second = num(17, 2);
  if (year < 0 || month < 1 || month > 12 || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 ||
      second > 59) {
    return bad();
  }
  // Comes after the month check because DaysInMonth indexes its table by month.
  if (day < 1 || day > DaysInMonth(year, static_cast<int>(month))) return bad();
  size_t pos = 19;
  int64_t nanos = 0;
  if (s[pos] == '.') {
    ++pos;
    size_t digits = 0;
    while (pos < s.size() && ascii::IsDigit(s[pos])) {
      if (++digits > 9) return bad();
      nanos = nanos * 10 + (s[pos] - '0');
      ++pos;
    }
    if (digits == 0) return bad();
    // Scales to nanoseconds: ".5" has one digit, so 5 is multiplied by ten eight times to
    // 500000000.
    for (size_t i = digits; i < 9; ++i) nanos *= 10;
  }
  int32_t offset = 0;
  const std::string_view zone = s.substr(pos);
  if (zone != "Z") {
    if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || zone[3] != ':') return bad();
    const int64_t oh = num(pos + 1, 2);
    const int64_t om = num(pos + 4, 2);
    if (oh < 0 || oh > 23 || om < 0 || om > 59) return bad();
    offset = static_cast<int32_t>((oh * 60 + om) * 60);
    if (zone[0] == '-') offset = -offset;
  }
  return Time::FromCivil(year, month, day, hour, minute, second, nanos, offset);
}

Status CheckRfc3339(const Civil& wall, int32_t offsetSeconds) {
  if (wall.year < 0 || wall.year > 9999) {
    return Fail("time year " + std::to_string(wall.year) + " outside of range [0,9999]");
  }
  const int minutes = offsetSeconds / 60;
  // Division truncates toward zero, so 86399 seconds count as 23 hours and pass, while 86400 give
  // 24 and fail.
  if (minutes / 60 >= 24 || minutes / 60 <= -24) {
    return Fail("time zone offset hour outside of range [0,23]");
  }
  return {};
}

char* WriteRfc3339(char* p, const Civil& c, int32_t offsetSeconds) {
  put2(p, static_cast<int>(c.year / 100));
  put2(p + 2, static_cast<int>(c.year % 100));
  p[4] = '-';
  put2(p + 5, c.month);
  p[7] = '-';
  put2(p + 8, c.day);
  p[10] = 'T';
  put2(p + 11, c.hour);
  p[13] = ':';
  put2(p + 14, c.minute);
  p[16] = ':';
  put2(p + 17, c.second);
  p += 19;
  if (c.nanosecond != 0) {
    *p++ = '.';
    int32_t ns = c.nanosecond;
    char frac[9];
    for (int k = 8; k >= 0; --k) {
      frac[k] = static_cast<char>('0' + ns % 10);
      ns /= 10;
    }
    // A non-zero digit exists here, so the loop stops: 500000000 keeps one digit.
    int keep = 9;
    while (frac[keep - 1] == '0') --keep;
    p = std::copy(frac, frac + keep, p);
  }
  if (offsetSeconds == 0) {
    *p++ = 'Z';
  } else {
    // The sign follows the whole minutes.
    int minutes = offsetSeconds / 60;
    *p++ = minutes < 0 ? '-' : '+';
    // The sign is already out and put2 needs a non-negative value: -5400 seconds become 90
    // minutes, written "-01:30".
    if (minutes < 0) minutes = -minutes;
    put2(p, minutes / 60);
    p[2] = ':';
    put2(p + 3, minutes % 60);
    p += 5;
  }
  return p;
}

}  // namespace platform::timetext
