// How old a price may be before the pages call it stale.
#pragma once

#include "platform/timetext/time.h"

namespace domain {

// A price dated more than this many calendar days (at UTC) before the
// valuation date is stale: a weekend and a holiday are not, a week is.
inline constexpr int kStalePriceDays = 5;

// Whether a price observed at `priceDate` is stale for a valuation at `at`.
bool IsStalePrice(const platform::timetext::Time& priceDate, const platform::timetext::Time& at);

}  // namespace domain
