// The portfolio's open positions grouped by what they are: by symbol, by
// currency, or by a class each symbol is given (sector, country, asset
// class). Pure: works on a valuation already made.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "domain/valuation.h"

namespace domain {

// The key of positions whose symbol has no class.
inline constexpr const char* kUnclassified = "unclassified";

enum class AllocationBy { Symbol, Currency, Class };

// One group. MarketValueBase sums the known values of its positions (none
// when no value in it is known); Weight is percent of all known open value.
// The prices and rates its unknown values lacked are named, in byte order.
struct AllocationGroup {
  std::string Key;
  std::optional<double> MarketValueBase;
  std::optional<double> Weight;
  std::vector<std::string> MissingPrices;
  std::vector<std::string> MissingRates;
};

// The open positions of `v` grouped `by`; for Class, `classes` gives each
// symbol's class and a symbol without one (or with an empty one) falls
// under kUnclassified. By weight, largest first; unknown weights last; ties
// by key.
std::vector<AllocationGroup> Allocate(const Valuation& v, AllocationBy by,
                                      const std::unordered_map<std::string, std::string>& classes = {});

}  // namespace domain
