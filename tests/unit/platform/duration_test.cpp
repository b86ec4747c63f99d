#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "platform/timetext/duration.h"

namespace platform::timetext {
namespace {

constexpr int64_t kUs = 1000;
constexpr int64_t kMs = 1000 * kUs;
constexpr int64_t kS = 1000 * kMs;
constexpr int64_t kMin = 60 * kS;
constexpr int64_t kH = 60 * kMin;

struct Case {
  int64_t ns;
  const char* want;
};

TEST(FormatDuration, Table) {
  const std::vector<Case> cases = {
      // The examples of the duration text form.
      {0, "0s"},
      {999, "999ns"},
      {1500, "1.5\xC2\xB5s"},
      {250 * kUs, "250\xC2\xB5s"},
      {1234567, "1.234567ms"},
      {kS + 1, "1.000000001s"},
      {kMin + 30 * kS, "1m30s"},
      {kH, "1h0m0s"},
      {kH + 2 * kMin + 3 * kS + 500 * kMs, "1h2m3.5s"},
      // Edge cases of the health report.
      {12345678, "12.345678ms"},
      {90 * kS, "1m30s"},
      {kH + 5 * kS, "1h0m5s"},
      {kMs, "1ms"},
      {kS, "1s"},
      {85300, "85.3\xC2\xB5s"},
      // Unit boundaries.
      {1, "1ns"},
      {kUs, "1\xC2\xB5s"},
      {kUs + 1, "1.001\xC2\xB5s"},
      {kMs - 1, "999.999\xC2\xB5s"},
      {kMs + 1, "1.000001ms"},
      {kS - 1, "999.999999ms"},
      {kMin - 1, "59.999999999s"},
      {kMin, "1m0s"},
      {kH - 1, "59m59.999999999s"},
      {25 * kH, "25h0m0s"},  // hours are never carried into days
      {100 * kH + 1, "100h0m0.000000001s"},
      // No rounding: the exact digits, trailing zeros removed.
      {1999999, "1.999999ms"},
      {1999, "1.999\xC2\xB5s"},
      {1100 * kMs, "1.1s"},
      // Negatives.
      {-1, "-1ns"},
      {-999, "-999ns"},
      {-1500, "-1.5\xC2\xB5s"},
      {-kMs, "-1ms"},
      {-1234567, "-1.234567ms"},
      {-kS, "-1s"},
      {-(90 * kS), "-1m30s"},
      {-(kH + 2 * kMin + 3 * kS + 500 * kMs), "-1h2m3.5s"},
      // The extremes.
      {std::numeric_limits<int64_t>::max(), "2562047h47m16.854775807s"},
      {std::numeric_limits<int64_t>::min(), "-2562047h47m16.854775808s"},
      {std::numeric_limits<int64_t>::min() + 1, "-2562047h47m16.854775807s"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatDuration(c.ns), c.want) << c.ns;
  }
}

TEST(FormatDuration, MicroSignIsU00B5) {
  // "1.5", then C2 B5 (not the Greek mu, CE BC), then "s".
  const std::string got = FormatDuration(1500);
  ASSERT_EQ(got.size(), 6u);
  EXPECT_EQ(got.substr(0, 3), "1.5");
  EXPECT_EQ(static_cast<unsigned char>(got[3]), 0xC2);
  EXPECT_EQ(static_cast<unsigned char>(got[4]), 0xB5);
  EXPECT_EQ(got[5], 's');
}

}  // namespace
}  // namespace platform::timetext
