// Turning a file of exchange rates into stored rates. Two forms: the long
// one (date, code, rate: one unit of code in the base currency) and the
// central-bank reference form (a date and, per currency, its units per
// euro; as CSV with a column per currency, or as XML), which is turned
// into rates against the base currency through the euro. No database
// access here.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/timetext/time.h"
#include "service/trade_import.h"

namespace service {

// One rate ready to be stored: one unit of Code is worth Rate units of the
// base currency.
struct RateRecord {
  int64_t Row = 0;
  std::string Code;
  double Rate = 0;
  platform::timetext::Time Date;
};

struct RateImportContext {
  std::string base;  // the base currency's code
  // The stored code for a code written in the file (exact, else ignoring
  // letter case), or nothing when no currency has it.
  std::function<std::optional<std::string>(std::string_view)> currency;
};

struct RatePlan {
  ImportReport report;
  std::vector<RateRecord> records;  // file order; empty when there are errors
};

// Reads the whole file, in whichever form it is. Codes that are not
// currencies of the tracker, and the base currency itself, are skipped and
// named once in the warnings; "N/A" or an empty cell in the reference form
// is a day without that rate. `report.Rows` counts the file's days (or
// rows); the records are the rates.
RatePlan PlanRateImport(std::string_view text, const RateImportContext& ctx);

}  // namespace service
