/*
 * Keeps one process-wide settings object that start-up replaces and requests read, and maps cost
 * method names both ways.
 */
#include "service/valuation_settings.h"

#include <utility>

namespace service {
namespace {

// Built on first use, so reads before SetValuationSettings get the struct's defaults.
ValuationSettings& current() {
  static ValuationSettings settings;
  return settings;
}

}  // namespace

std::optional<CostMethod> ParseCostMethod(std::string_view text) {
  if (text == "average") return CostMethod::Average;
  if (text == "fifo") return CostMethod::FIFO;
  return std::nullopt;
}

std::string_view CostMethodName(CostMethod method) {
  return method == CostMethod::FIFO ? "fifo" : "average";
}

void SetValuationSettings(ValuationSettings settings) { current() = std::move(settings); }
const ValuationSettings& GetValuationSettings() { return current(); }

}  // namespace service
