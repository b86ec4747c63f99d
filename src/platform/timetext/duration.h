// The duration text form of elapsed times.
#pragma once

#include <cstdint>
#include <string>

namespace platform::timetext {

// A signed count of nanoseconds in the duration text form: "0s", "999ns",
// "1.5µs" (micro sign U+00B5, bytes C2 B5), "1.234567ms", "1.000000001s",
// "1m30s", "1h0m0s", "1h2m3.5s", negatives with a leading "-". Decimals are
// the exact digits with trailing zeros removed, no rounding.
std::string FormatDuration(int64_t nanoseconds);

}  // namespace platform::timetext
