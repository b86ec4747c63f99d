// SVG charts rendered on the server for the dashboards: the value of the
// portfolio against the net money brought in over time, the portfolio
// against a benchmark, and the allocation by market value. Self-contained
// markup in the pages' colours; every text put into it is escaped.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "domain/benchmark.h"
#include "domain/returns.h"

namespace website {

// One position's share of the allocation chart, in the base currency.
struct AllocationSlice {
  std::string label;
  double value = 0;
  bool grouped = false;  // the "other" slice of the positions past the first ones
};

// Positions the allocation chart names on their own; the rest are "other".
inline constexpr size_t kAllocationSlices = 10;

// The short state shown instead of a chart when there are no trades.
std::string NoTradesYet();

// A line chart of each point's value (accent) and net money brought in
// (dashed) over the points' dates, with value ticks, dates at both ends and
// the middle, a legend and a <title>. A point without a value breaks the
// value line there. No points gives NoTradesYet().
std::string ValueChart(std::span<const domain::returns::SeriesPoint> points,
                       std::string_view currency);

// The portfolio's time-weighted index (accent) and the benchmark's price
// index (dashed) over the points' dates, on the same grid as ValueChart
// with the line at 100 marked, a legend naming `symbol` and a <title>. A
// point without an index breaks that line there. No points gives
// NoTradesYet().
std::string IndexChart(std::span<const domain::BenchmarkPoint> points, std::string_view symbol);

// The slices with a positive value, largest first (equal values by label),
// the ones past `keep` summed into one slice labelled "other".
std::vector<AllocationSlice> GroupSlices(std::vector<AllocationSlice> slices,
                                         size_t keep = kAllocationSlices);

// One bar per slice of GroupSlices, as long as the slice's value against
// the largest one, labelled with its share of the total and its value; `notValued` names positions left out for a missing price or rate.
// "no open positions" when no slice has a positive value.
std::string AllocationChart(std::vector<AllocationSlice> slices, std::string_view currency,
                            std::span<const std::string> notValued = {});

}  // namespace website
