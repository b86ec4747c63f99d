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

struct ImportOptions {
  bool dryRun = false;
  // Store rows that match a stored trade or dividend too.
  bool keepDuplicates = false;
  ImportMapping mapping;
  // Where rows without an account cell go, by name: this, else the
  // mapping's account, else the default account (400 "account %q not
  // found" when there is none such).
  std::string account;
};

// Checks the whole file against the stored currencies, companies, trades
// and dividends and, when it is clean and no dry run, stores every row that
// is not a stored record already in one transaction and rebuilds the
// positions once.
[[nodiscard]] Result<ImportOutcome> ImportTrades(Service& svc, std::string_view text, const ImportOptions& options);

// A consistent copy of the database at `path`, taken while others write.
[[nodiscard]] Status BackupTo(Service& svc, const std::string& path);

}  // namespace service
