// Figures that overflowed: prices, rates and amounts are bounded, but a
// ratio or a yearly rate made from them can still leave the doubles. Such a
// figure is unknown, and the reply says which it was.
#pragma once

#include <string>
#include <vector>

#include "domain/benchmark.h"
#include "domain/returns.h"

namespace domain {

// Sets every figure of `f` that is infinite or not a number to unknown and
// returns the reply keys of those it set, in reply order:
// "SimpleReturnPercent", "TimeWeightedReturnPercent",
// "MoneyWeightedReturnPercent", "TimeWeightedReturnAnnualPercent",
// "MoneyWeightedReturnPeriodPercent", and "Series" when a point's value was one.
std::vector<std::string> DropNonFinite(domain::returns::Performance& f);

// The same for a benchmark's return and indices; true when it set any.
bool DropNonFinite(BenchmarkReport& b);

}  // namespace domain
