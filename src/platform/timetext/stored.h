// The text forms of times kept in the database, and the date-only form of
// reporting periods.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/timetext/time.h"

namespace platform::timetext {

// "YYYY-MM-DD hh:mm:ss[.f]±hh:mm": the time's own wall clock and offset;
// the fraction only when non-zero, trailing zeros removed; UTC as +00:00.
// Zero time: "0001-01-01 00:00:00+00:00".
std::string FormatStored(const Time& t);
// Reads a stored TEXT value: one trailing "Z" removed, then the nine layouts
// in order (first full match wins); a text without offset is UTC; no match
// gives the zero time.
Time ParseStored(std::string_view text);
// Reads an INTEGER column value: seconds since the Unix epoch, or
// milliseconds when > 1e12 or < -1e12; UTC.
Time FromStoredInteger(int64_t value);
// Date-only form "YYYY-MM-DD", year zero-padded to at least four digits
// (year 999 → "0999"), from the time's wall clock.
std::string FormatDate(const Time& t);
// Parses the date-only form as midnight UTC; std::nullopt when the text
// does not have that form.
std::optional<Time> ParseDate(std::string_view text);

}  // namespace platform::timetext
