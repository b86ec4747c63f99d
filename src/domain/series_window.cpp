#include "domain/series_window.h"

namespace domain {

platform::Status CheckSeriesWindow(const platform::timetext::Time& from, const platform::timetext::Time& to,
                                   returns::Step step) {
  const auto refuse = [] { return platform::Fail("too many points: use a longer step or a shorter window"); };
  if (from.After(to)) return {};
  // At least one point per whole step of the window; a step is at most 31 days.
  const int64_t longestStep = step == returns::Step::Day ? 86400 : step == returns::Step::Week ? 7 * 86400 : 31 * 86400;
  if ((to.Unix() - from.Unix()) / longestStep > static_cast<int64_t>(kMaxSeriesPoints)) return refuse();
  if (returns::StepEnds(from, to, step).size() > kMaxSeriesPoints) return refuse();
  return {};
}

}  // namespace domain
