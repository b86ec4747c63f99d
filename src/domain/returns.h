// Returns over time from dated cash flows and portfolio values, all in one
// currency: the time-weighted, money-weighted and simple returns, and the
// value history at the end of each step. Pure functions: nothing here reads
// a store or a clock.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "platform/timetext/time.h"

namespace domain::returns {

using platform::timetext::Time;

// Length of one series step; days, weeks (Monday to Sunday) and months are
// calendar ones at the offset of the period's start.
enum class Step { Day, Week, Month };

// Money that crossed the portfolio's edge at one instant. Both amounts are
// what moved, not signed: a buy brings in price x shares + fee, a sale takes
// out price x shares - fee, a dividend takes out its net value. Holdings
// that exist before the period starts come in as one flow at its start.
struct Flow {
  Time at;
  double in = 0;
  double out = 0;
  double fee = 0;  // the part of in or out that paid fees
};

// The portfolio's value after every flow at or before `at`, or nullopt when
// a price or rate it needs is not known.
using ValueAt = std::function<std::optional<double>(const Time& at)>;

// One instant the figures look at: the money moved at it (summed over its
// flows) and the value after those flows.
struct Mark {
  Time at;
  double in = 0;
  double out = 0;
  std::optional<double> value;
  double fee = 0;
};

struct SeriesPoint {
  Time date;                   // the end of the step, or the period's end
  std::optional<double> value;
  double netInvested = 0;      // money brought in minus money taken out so far
  // The time-weighted growth from the period's start to here as an index
  // that starts at 100; none while a value it needs is missing, and at
  // every point when there are no flows.
  std::optional<double> timeWeightedIndex;
};

// The three figures are percentages; nullopt when they cannot be known (a
// value is missing, nothing was brought in, no rate solves the flows).
struct Performance {
  std::optional<double> simplePercent;
  std::optional<double> timeWeightedPercent;
  std::optional<double> moneyWeightedPercent;
  std::vector<SeriesPoint> series;
  // The cumulative time-weighted figure per year, none for a window under
  // 365 days; the per-year money-weighted figure over the window itself.
  std::optional<double> timeWeightedAnnualPercent;
  std::optional<double> moneyWeightedPeriodPercent;
};

// The instants of the series from `from` to `to`: the last second of each
// step that ends before `to`, then `to` itself. Empty when `from` is after
// `to`; just `to` when both fall in one step.
std::vector<Time> StepEnds(const Time& from, const Time& to, Step step);

// Chain-links the sub-periods between consecutive marks: each returns
// (value at its end + out - in at that end) / value at its start. `marks`
// runs from the period's start to its end in ascending order, one mark per
// distinct flow instant in between. A sub-period that starts at value 0 is
// skipped; fees paid at a mark with nothing held before it (the first mark
// counts as such) are charged to the sub-period that follows, which starts
// at the value after the flows plus those fees. nullopt when a value is
// missing or no sub-period is left.
std::optional<double> TimeWeightedPercent(std::span<const Mark> marks);

// The same chain-linking up to each point's date, as an index that starts
// at 100 (1 + the time-weighted return so far, x 100): the sub-periods that
// ended by then, and the open one up to the point's value. `points` and
// `marks` ascending; at a mark's own instant the index is the one
// TimeWeightedPercent gives up to that mark. 100 before anything was
// invested; nullopt from the first missing value on.
std::vector<std::optional<double>> TimeWeightedIndex(std::span<const Mark> marks,
                                                     std::span<const SeriesPoint> points);

// The annual rate r at which the flows (in negative, out positive) and
// `valueAtTo` at `to`, discounted by (1 + r)^(days / 365 from `from`), sum
// to 0; the root nearest 0 (measured in r) when there are several. nullopt when no rate in
// (-99.99 %, +10,000 %) solves it, or when the sum does not depend on r.
std::optional<double> MoneyWeightedPercent(const Time& from, const Time& to,
                                           std::span<const Flow> flows, double valueAtTo);

// A cumulative percentage over `days` as a rate per year; nullopt under 365
// days.
std::optional<double> AnnualPercent(std::optional<double> cumulative, double days);
// A per-year percentage as the growth over `days`; nullopt for no days.
std::optional<double> PeriodPercent(std::optional<double> perYear, double days);

// (valueAtTo + out - in) / in x 100; nullopt when nothing was brought in.
std::optional<double> SimplePercent(double in, double out, double valueAtTo);

// All figures and the series over [from, to]. `flows` need not be sorted;
// those outside [from, to] are ignored. `valueAt` is called once per
// instant the figures need (the start, each flow instant, each step end and
// `to`), in ascending order, so a caller can answer it from one sweep. No
// flows gives no figures; the series is still filled from `valueAt`.
Performance Measure(const Time& from, const Time& to, Step step, std::span<const Flow> flows,
                    const ValueAt& valueAt);
// The same over the flows `kept` and then `more` as one list (a
// measurement that goes on from flows kept by an earlier one), without
// putting them in one.
Performance Measure(const Time& from, const Time& to, Step step, std::span<const Flow> kept,
                    std::span<const Flow> more, const ValueAt& valueAt);

}  // namespace domain::returns
