// The RFC 3339 text form of times, as the JSON API reads and writes them:
// "2024-05-01T12:00:00.5+02:00", "2024-05-01T12:00:00Z".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/error.h"
#include "platform/timetext/time.h"

namespace platform::timetext {

// Reads "YYYY-MM-DDThh:mm:ss[.f](Z|±hh:mm)", with upper-case T and Z and
// one to nine fraction digits, keeping the written offset. Fails on any
// other form or a field out of range.
[[nodiscard]] Result<Time> ParseRfc3339(std::string_view text);

// The longest text WriteRfc3339 writes: "YYYY-MM-DDThh:mm:ss.fffffffff+hh:mm".
inline constexpr size_t kRfc3339MaxSize = 35;

// Whether the wall clock `wall` at `offsetSeconds` east of UTC has an RFC
// 3339 text: fails when the year lies outside 0..9999 or the offset is a
// day or more.
[[nodiscard]] Status CheckRfc3339(const Civil& wall, int32_t offsetSeconds);

// Writes the text of a wall clock that CheckRfc3339 accepts at `p` and
// returns the end: the fraction only when non-zero, trailing zeros removed;
// "Z" for a zero offset, else the offset's whole minutes (its seconds are
// dropped). Writes at most kRfc3339MaxSize bytes.
char* WriteRfc3339(char* p, const Civil& wall, int32_t offsetSeconds);

}  // namespace platform::timetext
