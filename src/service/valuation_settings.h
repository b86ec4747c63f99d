// The settings the valuation reads: the base currency, the cost method and
// the benchmark of the returns.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "domain/cost_method.h"

namespace service {

using domain::CostMethod;

// "average" or "fifo" (exactly); anything else is no method.
std::optional<CostMethod> ParseCostMethod(std::string_view text);
// The name ParseCostMethod reads.
std::string_view CostMethodName(CostMethod method);

struct ValuationSettings {
  std::string baseCurrency = "USD";
  CostMethod method = CostMethod::Average;
  // The symbol the returns are set against unless a request names one;
  // empty: none.
  std::string benchmark;
};

// Set once by start-up before serving; read by every request afterwards.
void SetValuationSettings(ValuationSettings settings);
const ValuationSettings& GetValuationSettings();

}  // namespace service
