// How long a value series one request may ask for: each point costs a
// valuation of every holding, so the window is bounded before any work.
#pragma once

#include <cstddef>

#include "platform/error.h"
#include "platform/timetext/time.h"
#include "domain/returns.h"

namespace domain {

inline constexpr size_t kMaxSeriesPoints = 20000;

// Fails with "too many points: use a longer step or a shorter window" when
// the series from `from` to `to` by `step` would hold more than
// kMaxSeriesPoints points. Cheap for any window: a long one is refused
// from its length in seconds, before a point is made.
[[nodiscard]] platform::Status CheckSeriesWindow(const platform::timetext::Time& from,
                                                 const platform::timetext::Time& to, returns::Step step);

}  // namespace domain
