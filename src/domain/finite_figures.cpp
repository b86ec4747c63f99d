/*
 * Replaces infinite and NaN figures with unknown, in place, and reports what was changed. Both
 * overloads rest on one helper that clears a single optional and says whether it did.
 */
#include "domain/finite_figures.h"

#include <cmath>

namespace domain {
namespace {

// A figure already unknown returns false, so it is not reported as dropped.
bool drop(std::optional<double>& v) {
  if (!v || std::isfinite(*v)) return false;
  v.reset();
  return true;
}

}  // namespace

std::vector<std::string> DropNonFinite(returns::Performance& f) {
  std::vector<std::string> dropped;
  if (drop(f.simplePercent)) dropped.emplace_back("SimpleReturnPercent");
  if (drop(f.timeWeightedPercent)) dropped.emplace_back("TimeWeightedReturnPercent");
  if (drop(f.moneyWeightedPercent)) dropped.emplace_back("MoneyWeightedReturnPercent");
  if (drop(f.timeWeightedAnnualPercent)) dropped.emplace_back("TimeWeightedReturnAnnualPercent");
  if (drop(f.moneyWeightedPeriodPercent)) dropped.emplace_back("MoneyWeightedReturnPeriodPercent");
  bool series = false;
  for (auto& point : f.series) {
    // drop stands left of || so that it still runs for each point once `series` is true.
    series = drop(point.value) || series;
    if (!std::isfinite(point.netInvested)) {
      // netInvested cannot be unset, so it becomes 0 and the point's value is cleared with it.
      point.netInvested = 0;
      point.value.reset();
      series = true;
    }
  }
  if (series) dropped.emplace_back("Series");
  return dropped;
}

bool DropNonFinite(BenchmarkReport& b) {
  bool any = drop(b.ReturnPercent);
  for (auto& point : b.Series) {
    any = drop(point.index) || any;
    any = drop(point.portfolioIndex) || any;
  }
  return any;
}

}  // namespace domain
