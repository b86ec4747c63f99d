/*
 * Checks the website's number formatters against tables of exact strings. The cases centre on
 * rounding: a double is rounded from its exact binary value, and true ties go to the even digit.
 * fmtNum writes two decimals and shows zero as a dash, while fmtInt and fmtFixed write zero as a
 * figure.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "website/format.h"

namespace website {
namespace {

// Spelled as UTF-8 bytes, so the comparison does not depend on the encoding of the source.
const std::string kDash = "\xE2\x80\x94";  // U+2014 EM DASH

struct NumCase {
  double v;
  std::string want;
};

// Both zeros give the dash, but a value that merely rounds to zero keeps its digits and sign:
// 0.001 is "0.00" and -0.001 is "-0.00". NaN loses its sign, infinities carry theirs.
TEST(FmtNum, Table) {
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<NumCase> cases = {
      {0.0, kDash},
      {-0.0, kDash},
      // Exact ties go to the even digit; 2.675 lies just below its tie.
      {0.125, "0.12"},
      {0.375, "0.38"},
      {2.675, "2.67"},
      {0.625, "0.62"},
      {0.875, "0.88"},
      {-0.125, "-0.12"},
      {-0.375, "-0.38"},
      {1.005, "1.00"},  // 1.00499999999999989...
      {1.015, "1.01"},  // 1.01499999999999990...
      {1.025, "1.02"},  // 1.02499999999999991...
      {0.115, "0.12"},  // 0.115000000000000004996...
      {1.0, "1.00"},
      {50.0, "50.00"},
      {2.5, "2.50"},
      {750.0, "750.00"},
      {1234567.891, "1234567.89"},
      {-1.0, "-1.00"},
      {-42.5, "-42.50"},
      {-1234.5678, "-1234.57"},
      {0.001, "0.00"},
      {0.005, "0.01"},   // 0.005000000000000000104...
      {-0.001, "-0.00"},  // not zero, so no dash; the sign is kept
      {1e15, "1000000000000000.00"},
      {1e21, "1000000000000000000000.00"},
      {123456789012345678.0, "123456789012345680.00"},
      {std::nan(""), "NaN"},
      {-std::nan(""), "NaN"},
      {inf, "+Inf"},
      {-inf, "-Inf"},
  };
  for (const auto& c : cases) {
    // The value is printed on failure because the cases have no names.
    EXPECT_EQ(fmtNum(c.v), c.want) << c.v;
  }
}

TEST(FmtNum, LargestDouble) {
  const std::string got = fmtNum(std::numeric_limits<double>::max());
  // The largest double has 309 digits before the point, plus three characters for ".00", so a
  // small fixed buffer would not hold it.
  EXPECT_EQ(got.size(), 309u + 3u);
  EXPECT_EQ(got.substr(0, 17), "17976931348623157");
  EXPECT_EQ(got.substr(got.size() - 3), ".00");
  const std::string neg = fmtNum(-std::numeric_limits<double>::max());
  EXPECT_EQ(neg, "-" + got);
}

// The smallest doubles round to zero without being zero, so they get figures and not the dash.
TEST(FmtNum, SmallestDouble) {
  EXPECT_EQ(fmtNum(std::numeric_limits<double>::denorm_min()), "0.00");
  EXPECT_EQ(fmtNum(-std::numeric_limits<double>::denorm_min()), "-0.00");
}

// Zero is an ordinary figure here. The minimum is listed because its positive counterpart does not
// fit in int64_t, so code that negates first would overflow.
TEST(FmtInt, Table) {
  struct Case {
    int64_t v;
    const char* want;
  };
  const std::vector<Case> cases = {
      {0, "0"},
      {1, "1"},
      {-1, "-1"},
      {300, "300"},
      {1234567890, "1234567890"},
      {-987654321, "-987654321"},
      {std::numeric_limits<int64_t>::max(), "9223372036854775807"},
      {std::numeric_limits<int64_t>::min(), "-9223372036854775808"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fmtInt(c.v), c.want) << c.v;
  }
}

// Same rounding as fmtNum, with the number of decimals chosen by the caller and no dash for zero.
// With 0 decimals the point goes too: 2.5 is a tie and gives "2", 3.5 gives "4".
TEST(FmtFixed, Table) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double v;
    int decimals;
    const char* want;
  };
  const std::vector<Case> cases = {
      // Weights: cost bases 1 and 3 give 25% and 75%.
      {25.0, 1, "25.0"},
      {75.0, 1, "75.0"},
      {25.0, 0, "25"},
      {75.0, 0, "75"},
      {0.0, 1, "0.0"},
      {0.0, 0, "0"},
      {100.0, 1, "100.0"},
      {100.0 / 3.0, 1, "33.3"},
      {200.0 / 3.0, 1, "66.7"},
      {200.0 / 3.0, 0, "67"},
      // Ties to even on the exact value.
      {0.5, 0, "0"},
      {1.5, 0, "2"},
      {2.5, 0, "2"},
      {3.5, 0, "4"},
      {-2.5, 0, "-2"},
      {0.25, 1, "0.2"},
      {0.75, 1, "0.8"},
      {0.35, 1, "0.3"},  // 0.34999999999999997779...
      {0.45, 1, "0.5"},  // 0.45000000000000001110...
      {12.5, 0, "12"},
      {13.5, 0, "14"},
      // Two decimals, as in the companies table: a zero price is 0.00.
      {0.0, 2, "0.00"},
      {2.5, 2, "2.50"},
      {750.0, 2, "750.00"},
      {0.125, 2, "0.12"},
      {2.675, 2, "2.67"},
      // Negative zero keeps its sign, like %.2f.
      {-0.0, 2, "-0.00"},
      {-0.0, 1, "-0.0"},
      {-0.0, 0, "-0"},
      {-0.04, 1, "-0.0"},
      {-150.0, 1, "-150.0"},
      {-33.333, 0, "-33"},
      {std::nan(""), 1, "NaN"},
      {std::nan(""), 0, "NaN"},
      {inf, 1, "+Inf"},
      {-inf, 0, "-Inf"},
      {1e20, 0, "100000000000000000000"},
      {0.1, 20, "0.10000000000000000555"},
      {1.0, -3, "1"},  // negative decimals count as 0
  };
  for (const auto& c : cases) {
    // The decimals are printed as well, since the same value appears with several of them.
    EXPECT_EQ(fmtFixed(c.v, c.decimals), c.want) << c.v << " with " << c.decimals;
  }
}

}  // namespace
}  // namespace website
