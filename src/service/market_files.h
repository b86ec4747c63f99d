// Price and rate history in from files: a whole file, all or nothing, with
// the trade import's report.
#pragma once

#include <string>
#include <string_view>

#include "service/dataio.h"
#include "service/service.h"

namespace service {

// Checks a price file against the stored companies (`symbol` names the
// company of a file without a symbol column) and, when it is clean and no
// dry run, stores every price in one transaction.
[[nodiscard]] Result<ImportOutcome> ImportPrices(Service& svc, std::string_view text, const std::string& symbol,
                                                 bool dryRun);

// Checks a rate file (long form, or reference rates as CSV or XML) against
// the stored currencies and the base currency and stores it likewise.
[[nodiscard]] Result<ImportOutcome> ImportRates(Service& svc, std::string_view text, bool dryRun);

}  // namespace service
