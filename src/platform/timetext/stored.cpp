/*
 * Converts times to and from their stored text, a date-only text and stored integers. Writing
 * builds on appendDate and appendPadded. Reading moves a Cursor through the text: parseDatePart
 * takes the date and parseLayout what follows it, and a layout counts only if it consumes the
 * whole text. When nothing fits, ParseStored returns a default Time, while ParseDate returns
 * nullopt.
 */
#include "platform/timetext/stored.h"

#include <array>
#include <cstdio>

#include "platform/ascii.h"
#include "platform/timetext/calendar.h"

namespace platform::timetext {
namespace {

// The width is a minimum and excludes the sign: at width 4, 12345 keeps its five digits and -5
// becomes "-0005".
void appendPadded(std::string& out, int64_t value, int width) {
  // Sign first, then the magnitude zero-padded to `width` digits.
  uint64_t mag = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  if (value < 0) out.push_back('-');
  // The largest uint64_t has 20 digits, so they fit.
  char buf[24];
  int n = 0;
  do {
    buf[n++] = static_cast<char>('0' + mag % 10);
    mag /= 10;
  } while (mag != 0);
  for (int i = n; i < width; ++i) out.push_back('0');
  while (n > 0) out.push_back(buf[--n]);
}

void appendDate(std::string& out, const Civil& c) {
  appendPadded(out, c.year, 4);
  out.push_back('-');
  appendPadded(out, c.month, 2);
  out.push_back('-');
  appendPadded(out, c.day, 2);
}

// A cursor over the text being parsed; each step consumes on success.
struct Cursor {
  std::string_view s;
  size_t pos = 0;

  bool done() const { return pos == s.size(); }

  bool literal(char c) {
    if (pos < s.size() && s[pos] == c) {
      ++pos;
      return true;
    }
    return false;
  }

  // Exactly `n` decimal digits.
  bool digits(int n, int64_t& out) {
    // pos never passes s.size(), so the subtraction cannot wrap. On failure neither pos nor out
    // changes.
    if (s.size() - pos < static_cast<size_t>(n)) return false;
    int64_t v = 0;
    for (int i = 0; i < n; ++i) {
      const char c = s[pos + static_cast<size_t>(i)];
      if (!ascii::IsDigit(c)) return false;
      v = v * 10 + (c - '0');
    }
    pos += static_cast<size_t>(n);
    out = v;
    return true;
  }
};

// The defaults stand for whatever a layout lacks: a date alone means midnight at offset 0.
struct Fields {
  int64_t year = 1, month = 1, day = 1, hour = 0, minute = 0, second = 0, nanos = 0;
  int32_t offset = 0;
};

bool parseDatePart(Cursor& c, Fields& f) {
  if (!c.digits(4, f.year) || !c.literal('-') || !c.digits(2, f.month) || !c.literal('-') ||
      !c.digits(2, f.day))
    return false;
  if (f.month < 1 || f.month > 12) return false;
  // The month has to be checked first, as DaysInMonth uses it as a table index.
  return f.day >= 1 && f.day <= DaysInMonth(f.year, static_cast<int>(f.month));
}

// What follows the date in one layout.
struct Layout {
  char sep;        // ' ' or 'T'; 0 for the date alone
  bool seconds;    // ":ss" present
  bool fraction;   // optional "[.f]" allowed
  bool offset;     // "±hh:mm" required
};

// ParseStored takes the first entry that fits: "2024-05-01 12:00:00.5" fails the first for want of
// an offset and the second for its space, then matches the third.
constexpr std::array<Layout, 9> kLayouts = {{
    {' ', true, true, true},
    {'T', true, true, true},
    {' ', true, true, false},
    {'T', true, true, false},
    {' ', true, false, false},
    {'T', true, false, false},
    {' ', false, false, false},
    {'T', false, false, false},
    {0, false, false, false},
}};

bool parseLayout(std::string_view text, const Layout& l, Fields& f) {
  Cursor c{text};
  if (!parseDatePart(c, f)) return false;
  if (l.sep != 0) {
    if (!c.literal(l.sep) || !c.digits(2, f.hour) || !c.literal(':') || !c.digits(2, f.minute))
      return false;
    if (f.hour >= 24 || f.minute >= 60) return false;
    if (l.seconds) {
      if (!c.literal(':') || !c.digits(2, f.second) || f.second >= 60) return false;
    }
    // Without a point nanos stays 0. A tenth digit is left unread, so the offset or end check
    // below rejects the text.
    if (l.fraction && c.literal('.')) {
      int n = 0;
      int64_t v = 0;
      while (!c.done() && n < 9 && ascii::IsDigit(c.s[c.pos])) {
        v = v * 10 + (c.s[c.pos] - '0');
        ++c.pos;
        ++n;
      }
      if (n == 0) return false;
      for (int i = n; i < 9; ++i) v *= 10;
      f.nanos = v;
    }
    if (l.offset) {
      int sign = 0;
      if (c.literal('+')) sign = 1;
      else if (c.literal('-')) sign = -1;
      else return false;
      int64_t hh = 0, mm = 0;
      if (!c.digits(2, hh) || !c.literal(':') || !c.digits(2, mm)) return false;
      if (hh >= 24 || mm >= 60) return false;
      // The sign covers hours and minutes alike: "-05:30" gives -(18000 + 1800) = -19800.
      f.offset = static_cast<int32_t>(sign * (hh * 3600 + mm * 60));
    }
  }
  return c.done();
}

}  // namespace

std::string FormatStored(const Time& t) {
  const Civil c = t.Wall();
  std::string out;
  out.reserve(36);
  appendDate(out, c);
  out.push_back(' ');
  appendPadded(out, c.hour, 2);
  out.push_back(':');
  appendPadded(out, c.minute, 2);
  out.push_back(':');
  appendPadded(out, c.second, 2);
  if (c.nanosecond != 0) {
    // Nine digits and the terminating null.
    char frac[10];
    std::snprintf(frac, sizeof frac, "%09d", static_cast<int>(c.nanosecond));
    // The value is non-zero, so at least one digit stays: 120000000 leaves "12".
    int len = 9;
    while (len > 0 && frac[len - 1] == '0') --len;
    out.push_back('.');
    out.append(frac, static_cast<size_t>(len));
  }
  // Whole minutes of the offset, truncated toward zero; the sign goes first.
  int32_t minutes = t.Offset() / 60;
  if (minutes < 0) {
    out.push_back('-');
    // appendPadded would write its own minus for a negative value, so only the magnitude goes on:
    // -5400 seconds give "-01:30".
    minutes = -minutes;
  } else {
    out.push_back('+');
  }
  appendPadded(out, minutes / 60, 2);
  out.push_back(':');
  appendPadded(out, minutes % 60, 2);
  return out;
}

Time ParseStored(std::string_view text) {
  // With the Z gone, a text without a numeric offset fits a layout that leaves the offset at 0,
  // which is UTC.
  if (!text.empty() && text.back() == 'Z') text.remove_suffix(1);
  for (const Layout& l : kLayouts) {
    // Fresh for each layout, since a failed attempt may have filled some fields already.
    Fields f;
    if (parseLayout(text, l, f)) {
      return Time::FromCivil(f.year, f.month, f.day, f.hour, f.minute, f.second, f.nanos,
                             f.offset);
    }
  }
  return Time{};
}

Time FromStoredInteger(int64_t value) {
  constexpr int64_t kMillisThreshold = 1000000000000;
  // Magnitudes above 10^12 are read as milliseconds, others, 10^12 itself included, as seconds:
  // 1700000000123 gives 1700000000 seconds and 123000000 nanoseconds. For negative milliseconds
  // the remainder passed on is negative or zero.
  if (value > kMillisThreshold || value < -kMillisThreshold) {
    return Time::FromUnix(value / 1000, (value % 1000) * 1000000, 0);
  }
  return Time::FromUnix(value, 0, 0);
}

std::string FormatDate(const Time& t) {
  std::string out;
  out.reserve(10);
  appendDate(out, t.Wall());
  return out;
}

std::optional<Time> ParseDate(std::string_view text) {
  Cursor c{text};
  Fields f;
  // Trailing text fails, even the Z that ParseStored would drop.
  if (!parseDatePart(c, f) || !c.done()) return std::nullopt;
  return Time::FromCivil(f.year, f.month, f.day, 0, 0, 0, 0, 0);
}

}  // namespace platform::timetext
