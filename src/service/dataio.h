// Getting data in and out: the CSV import of trades and dividends, and the
// copy of the whole database.
#pragma once

#include <string>
#include <string_view>

#include "platform/error.h"
#include "service/service.h"
#include "service/trade_import.h"

namespace service {

// What became of an import: its report, and whether its rows were stored
// (never when the report has errors or it was a dry run).
struct ImportOutcome {
  ImportReport report;
  bool stored = false;
};

// Checks the whole file against the stored currencies, companies and
// trades and, when it is clean and no dry run, stores every row in one
// transaction and rebuilds the positions once. Rows without an account
// cell go to `account` (by name; the default account when empty; 400
// "account %q not found" when there is none such).
[[nodiscard]] Result<ImportOutcome> ImportTrades(Service& svc, std::string_view text, bool dryRun,
                                                 const std::string& account = {});

// A consistent copy of the database at `path`, taken while others write.
[[nodiscard]] Status BackupTo(Service& svc, const std::string& path);

}  // namespace service
