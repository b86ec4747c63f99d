// Turning a broker's or spreadsheet's CSV file into trades and dividends:
// column matching, cell reading and the same checks as POST /trade/add. No
// database access here; what the rows are checked against comes in
// ImportContext.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/market.h"
#include "model/account.h"
#include "model/trade.h"
#include "platform/error.h"
#include "platform/timetext/time.h"

namespace service {

// Rows are numbered as a spreadsheet shows them: the header is row 1.
struct ImportError {
  int64_t Row = 0;
  std::string Column;  // as the file's header names it
  std::string Message;
};
struct ImportWarning {
  int64_t Row = 0;
  std::string Message;
};

// A report keeps this many errors and warnings, the first ones by row; a
// file of millions of bad rows must not make a report of millions.
inline constexpr size_t kReportedProblems = 100;

struct ImportReport {
  int64_t Rows = 0;      // data rows read (blank ones aside)
  int64_t Imported = 0;  // rows stored
  std::vector<ImportError> Errors;
  std::vector<ImportWarning> Warnings;
  int64_t MoreErrors = 0;    // found beyond the ones kept
  int64_t MoreWarnings = 0;
};

// One row ready to be stored: a trade (with its fee), a dividend, a split,
// or a cash entry (a deposit, withdrawal or interest row).
struct ImportRecord {
  int64_t Row = 0;
  bool IsDividend = false;
  bool IsCash = false;
  model::Trade Trade;
  model::Dividend Dividend;
  bool IsSplit = false;
  model::Split Split;
  model::CashEntry Cash;
};

// What makes two trades the same for the duplicate warnings: symbol,
// instant (whatever the offset), type, shares and price.
struct TradeIdentity {
  std::string symbol;
  int64_t seconds = 0;
  int32_t nanos = 0;
  int64_t type = 0;
  model::Quantity shares;
  double price = 0;
  bool operator==(const TradeIdentity&) const = default;
};
struct TradeIdentityHash {
  size_t operator()(const TradeIdentity& k) const;
};
TradeIdentity IdentityOf(const model::Trade& t);

// What the rows are checked against.
struct ImportContext {
  platform::timetext::Time now;
  // The stored code for a code written in the file (exact, else ignoring
  // letter case), or nothing when no currency has it.
  std::function<std::optional<std::string>(std::string_view)> currency;
  // Whether a company with this symbol exists.
  std::function<bool(std::string_view)> hasCompany;
  // The id of a stored trade with the same symbol, instant, type, shares
  // and price, if there is one.
  std::function<std::optional<int64_t>(const model::Trade&)> storedTwin;
  // The account of an "account" cell, by name; nothing when there is none.
  std::function<std::optional<model::Account>(std::string_view)> account;
  // Where rows without an account cell go: the one chosen for the file, or
  // the default account. Rows of the default account name none (AccountID 0).
  model::Account fileAccount;
};

struct ImportPlan {
  ImportReport report;
  std::vector<ImportRecord> records;  // file order; empty when there are errors
};

// Reads the whole file and checks every row; errors and warnings are in
// row order. The plan's records are what an import stores.
ImportPlan PlanTradeImport(std::string_view text, const ImportContext& ctx);

// A number cell: "1234.56", and with a semicolon or tab separator also
// "1.234,56", "1 234,56" and "1234,56". A thousands separator in a
// comma-separated file fails. The failure text is the row error's message.
[[nodiscard]] platform::Result<double> ParseImportNumber(std::string_view cell, char separator);

// A shares cell in the forms of ParseImportNumber, exact to 8 decimal
// places; more places or a count beyond 64 bits fail with the row error's
// message.
[[nodiscard]] platform::Result<model::Quantity> ParseImportShares(std::string_view cell, char separator);

// A date cell: "YYYY-MM-DD" and "DD.MM.YYYY" (midnight UTC) or an RFC 3339
// date-time (a space for the "T" allowed), keeping its offset.
[[nodiscard]] platform::Result<platform::timetext::Time> ParseImportDate(std::string_view cell);

}  // namespace service
