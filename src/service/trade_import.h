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
#include <variant>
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
  int64_t Imported = 0;  // records stored
  int64_t ToImport = 0;  // records the import stores (or stored)
  std::vector<ImportError> Errors;
  std::vector<ImportWarning> Warnings;
  int64_t MoreErrors = 0;    // found beyond the ones kept
  int64_t MoreWarnings = 0;
  // Rows left out because they match a stored record (capped the same way).
  std::vector<ImportWarning> Skipped;
  int64_t MoreSkipped = 0;
  // Which header the file's columns were read as: field to header text.
  std::vector<std::pair<std::string, std::string>> Columns;
  // ImportSummary's text, set once the import knows whether it stored.
  std::string Summary;
};

// "62 to skip, 0 to import" for a check, "62 skipped, 0 imported" after
// storing.
std::string ImportSummary(const ImportReport& report, bool stored);

// One row ready to be stored: a trade (with its fee), a dividend, a split,
// or a cash entry (a deposit, withdrawal or interest row). It holds only
// the one it is, since a file may have very many.
struct ImportRecord {
  int64_t Row = 0;
  std::variant<model::Trade, model::Dividend, model::Split, model::CashEntry> Record;

  bool IsTrade() const { return std::holds_alternative<model::Trade>(Record); }
  bool IsDividend() const { return std::holds_alternative<model::Dividend>(Record); }
  bool IsSplit() const { return std::holds_alternative<model::Split>(Record); }
  bool IsCash() const { return std::holds_alternative<model::CashEntry>(Record); }
  // The record as the kind it is (bad_variant_access for another kind).
  model::Trade& Trade() { return std::get<model::Trade>(Record); }
  const model::Trade& Trade() const { return std::get<model::Trade>(Record); }
  model::Dividend& Dividend() { return std::get<model::Dividend>(Record); }
  const model::Dividend& Dividend() const { return std::get<model::Dividend>(Record); }
  model::Split& Split() { return std::get<model::Split>(Record); }
  const model::Split& Split() const { return std::get<model::Split>(Record); }
  model::CashEntry& Cash() { return std::get<model::CashEntry>(Record); }
  const model::CashEntry& Cash() const { return std::get<model::CashEntry>(Record); }
};

// What makes two records the same for duplicates: for a trade its symbol,
// instant (whatever the offset), type, shares, price and fee; for a
// dividend (type DividendType) its symbol, payment instant and value.
struct TradeIdentity {
  std::string symbol;
  int64_t seconds = 0;
  int32_t nanos = 0;
  int64_t type = 0;
  model::Quantity shares;
  double price = 0;
  double fee = 0;
  bool operator==(const TradeIdentity&) const = default;
};
struct TradeIdentityHash {
  size_t operator()(const TradeIdentity& k) const;
};
TradeIdentity IdentityOf(const model::Trade& t);
TradeIdentity IdentityOf(const model::Dividend& d);

// How to read a file the column names and cell forms do not explain.
enum class DateOrder { Unset, DMY, MDY, YMD };
struct ImportMapping {
  // Field (date, type, symbol, …) to the header text of its column; an
  // empty header reads the field from no column.
  std::vector<std::pair<std::string, std::string>> columns;
  // A word of the type column to a type (buy, sell, dividend, tax, …).
  std::vector<std::pair<std::string, std::string>> types;
  DateOrder dateOrder = DateOrder::Unset;
  char decimal = 0;  // ',' or '.'; 0: by the separator
  std::string currency;  // for rows the file gives none
  std::string account;  // where rows without an account cell go, unless the import names one
};

// A mapping from its JSON form {"columns":{…},"types":{…},"date_order":
// "DMY|MDY|YMD","decimal":",|.","currency":"EUR","account":"…"}; unknown
// fields, types and forms fail with a message naming them.
[[nodiscard]] platform::Result<ImportMapping> ReadImportMapping(std::string_view json);
// The JSON form ReadImportMapping reads.
std::string ImportMappingJson(const ImportMapping& mapping);


// What the rows are checked against.
struct ImportContext {
  platform::timetext::Time now;
  // The stored code for a code written in the file (exact, else ignoring
  // letter case), or nothing when no currency has it.
  std::function<std::optional<std::string>(std::string_view)> currency;
  // Whether a company with this symbol exists.
  std::function<bool(std::string_view)> hasCompany;
  // The id of the `nth` (from 0) stored record with this identity, by id.
  std::function<std::optional<int64_t>(const TradeIdentity&, size_t nth)> storedTwin;
  // Store rows that match a stored record anyway (they are then warned).
  bool keepDuplicates = false;
  ImportMapping mapping;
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

// A money cell as brokers write it: the forms of ParseImportNumber (with
// `decimal` ',' or '.' fixing the decimal mark), a currency sign or code
// before or after ("$184.07", "€1.234,56", "CHF 12.50", "12.50 USD"), a
// sign before or after it, parentheses or a trailing minus for negatives,
// and in a comma-separated file commas grouping thousands before a decimal
// point ("1,006.00"; only a quoted cell can hold them).
struct ImportAmount {
  double value = 0;
  std::string currency;  // the code the sign or code stands for; empty if none
};
[[nodiscard]] platform::Result<ImportAmount> ParseImportAmount(std::string_view cell, char separator,
                                                               char decimal = 0);

// Which order a file's slash dates are in: a first part above 12 anywhere
// means day first, a second part above 12 month first; Unset when no date
// decides (or none has slashes), and an error when the file says both.
[[nodiscard]] platform::Result<DateOrder> DecideDateOrder(const std::vector<std::string_view>& cells);

// A number cell: "1234.56", and with a semicolon or tab separator also
// "1.234,56", "1 234,56" and "1234,56". A thousands separator in a
// comma-separated file fails. The failure text is the row error's message.
[[nodiscard]] platform::Result<double> ParseImportNumber(std::string_view cell, char separator);

// A shares cell in the forms of ParseImportNumber, exact to 8 decimal
// places; more places or a count beyond 64 bits fail with the row error's
// message.
[[nodiscard]] platform::Result<model::Quantity> ParseImportShares(std::string_view cell, char separator,
                                                                  char decimal = 0);

// A date cell: "YYYY-MM-DD" and "DD.MM.YYYY" (midnight UTC) or an RFC 3339
// date-time (a space for the "T" allowed), keeping its offset. With a date
// order also "MM/DD/YYYY" or "DD/MM/YYYY" (one or two digits, slashes or
// dashes) and "YYYY/MM/DD"; two-digit years fail.
[[nodiscard]] platform::Result<platform::timetext::Time> ParseImportDate(std::string_view cell,
                                                                         DateOrder order = DateOrder::Unset);

// The message for a file whose slash dates could be either way round.
inline constexpr std::string_view kAmbiguousDates =
    "dates like 01/02/2024 could be day or month first: choose the date order";

}  // namespace service
