/*
 * Sums each open position's base value into a group chosen by symbol, currency or class, then
 * turns the sums into weights. The first loop builds the groups and the overall total together;
 * weights need that finished total, so a second loop computes them. A final sort fixes the order.
 */
#include "domain/allocation.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

namespace domain {
namespace {

struct Sum {
  double value = 0;
  // Tells a group whose known values sum to 0 from one with no known value.
  bool anyKnown = false;
  std::set<std::string> prices, rates;
};

}  // namespace

std::vector<AllocationGroup> Allocate(const Valuation& v, AllocationBy by,
                                      const std::unordered_map<std::string, std::string>& classes) {
  std::map<std::string, Sum> sums;
  double total = 0;
  for (const ValuedPosition& p : v.Positions) {
    if (p.Shares.Sign() == 0) continue;
    std::string key;
    switch (by) {
      case AllocationBy::Symbol:
        key = p.Symbol;
        break;
      case AllocationBy::Currency:
        key = p.CurrencyCode;
        break;
      case AllocationBy::Class: {
        auto it = classes.find(p.Symbol);
        key = it != classes.end() && !it->second.empty() ? it->second : kUnclassified;
        break;
      }
    }
    Sum& s = sums[key];
    if (p.MarketValueBase) {
      s.value += *p.MarketValueBase;
      s.anyKnown = true;
      total += *p.MarketValueBase;
      // A valued position adds nothing to the missing lists, so a group can carry both a partial
      // sum and the names its other positions lacked.
      continue;
    }
    if (!p.Price) s.prices.insert(p.Symbol);
    if (!p.Rate) s.rates.insert(p.CurrencyCode);
    // Without a cost a trade's currency could not be converted; the
    // valuation names the rates it lacked.
    if (!p.CostBasis) s.rates.insert(v.MissingRates.begin(), v.MissingRates.end());
  }
  std::vector<AllocationGroup> out;
  out.reserve(sums.size());
  for (auto& [key, s] : sums) {
    AllocationGroup& g = out.emplace_back();
    g.Key = key;
    if (s.anyKnown) {
      g.MarketValueBase = s.value;
      // Known values of 300 and 100 give weights 75 and 25. A total of zero or less leaves every
      // weight unset.
      if (total > 0) g.Weight = s.value / total * 100;
    }
    g.MissingPrices.assign(s.prices.begin(), s.prices.end());
    g.MissingRates.assign(s.rates.begin(), s.rates.end());
  }
  std::stable_sort(out.begin(), out.end(), [](const AllocationGroup& a, const AllocationGroup& b) {
    if (a.Weight.has_value() != b.Weight.has_value()) return a.Weight.has_value();
    if (a.Weight && *a.Weight != *b.Weight) return *a.Weight > *b.Weight;
    return a.Key < b.Key;
  });
  return out;
}

}  // namespace domain
