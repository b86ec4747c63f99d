/*
 * Checks a stock split in a fixed order, so the first failing rule decides the message.
 */
#include "model/limits.h"
#include "model/market.h"

namespace model {

platform::Status Split::Validate(const Time& now) const {
  if (auto st = CheckText("symbol", Symbol); !st) return st;
  if (Symbol.empty()) return platform::Invalid("symbol is required", "symbol");
  if (Date.IsZero()) return platform::Invalid("date is required", "date");
  // A date equal to `now` passes.
  if (Date.After(now)) return platform::Invalid("date cannot be in the future", "date");
  if (From <= 0 || To <= 0) return platform::Invalid("from and to must be positive integers", "from");
  // Equal counts, such as 2 for 2, would leave every holding unchanged.
  if (From == To) return platform::Invalid("from and to must differ", "from");
  return {};
}

}  // namespace model
