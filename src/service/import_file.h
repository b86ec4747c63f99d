// What every CSV import shares before its own columns: reading the file
// into records, matching header names, and putting the report in order.
#pragma once

#include <array>
#include <map>
#include <tuple>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/csv/reader.h"
#include "platform/timetext/time.h"
#include "service/trade_import.h"

namespace service {

// Reads `text` as a delimited file with a header row. Text that is not
// UTF-8 is read as Latin-1, with a warning. A file that cannot be read, or
// has no records at all, gives nothing and an error in `report`; otherwise
// `report.Rows` is the count of data rows.
std::optional<platform::csv::Document> ReadImportFile(std::string_view text, ImportReport& report);
// The same read, one record at a time and without keeping them: `each` gets
// the header record first, then every data record, and the separator. When
// the file cannot be read, `report` is set back to what it held before the
// first record and gets the error (as ReadImportFile leaves it), although
// `each` has seen the records before the failure: the caller drops what it
// made of them. Whether the file was read.
bool ReadImportFileEach(std::string_view text, ImportReport& report,
                        const std::function<void(platform::csv::Record&&, char separator)>& each);

// Whether `text` is valid UTF-8 throughout.
bool IsUtf8(std::string_view text);
// `text` read as Latin-1, written as UTF-8.
std::string Latin1ToUtf8(std::string_view text);
// `text` as UTF-8: itself, or its Latin-1 reading held in `converted`, with
// a warning in `report`.
std::string_view DecodeImportText(std::string_view text, std::string& converted, ImportReport& report);

// A header name as the column tables spell theirs: lower case, without
// blanks, '_', '-', '.' and a part in parentheses ("Adj. Close" is
// "adjclose", "Price ($)" is "price").
std::string FoldColumnName(std::string_view header);

// A cell without its surrounding blanks and line breaks.
std::string_view TrimCell(std::string_view cell);

// The warning for header names no column takes, at `row`; nothing when
// `names` is empty.
void WarnUnknownColumns(const std::vector<std::string>& names, int64_t row, ImportReport& report);

// A date cell by ParseImportDate; "date is required" when it is empty,
// "date out of range" outside the years a stored date may fall in.
[[nodiscard]] platform::Result<platform::timetext::Time> ReadDateCell(std::string_view cell);

// A figure cell by ParseImportNumber that must be a positive price within
// the write limits (model::CheckPrice); the failures name it `name` ("price is required",
// "price must be a positive number").
[[nodiscard]] platform::Result<double> ReadPositiveCell(std::string_view cell, char separator, std::string_view name);

// One column an import reads: its name and the other names it goes by,
// written as FoldColumnName writes them; empty alias slots are unused.
struct ImportColumn {
  std::string_view canonical;
  std::array<std::string_view, 6> aliases;
};

// The place in `columns` of the first column a header cell names, by its
// FoldColumnName form.
std::optional<size_t> FindColumn(std::span<const ImportColumn> columns, std::string_view header);

// "missing column date (or time, tradedate)".
std::string MissingColumnMessage(const ImportColumn& column);

// The warning at `row` for a header cell `name` of a column that `earlier`
// has taken already.
void WarnRepeatedColumn(int64_t row, std::string_view name, std::string_view earlier, const ImportColumn& column,
                        ImportReport& report);

// A file's header row matched against an import's columns, which are
// numbered by their place in the table. Keeps a view of the table.
class ImportHeader {
 public:
  // A second header cell for a column already matched is ignored, with a
  // warning in `report`.
  ImportHeader(const platform::csv::Record& head, std::span<const ImportColumn> columns, ImportReport& report);

  int64_t Row() const { return row_; }
  bool Has(size_t column) const { return index_[column].has_value(); }
  // The trimmed cell of `column` in `rec`; empty when the file or the row
  // has none.
  std::string_view Cell(const platform::csv::Record& rec, size_t column) const;
  // The column's name as the file writes it, else its canonical name.
  std::string Name(size_t column) const;
  // Places of the named header cells that no column took, and their names.
  const std::vector<size_t>& Unmatched() const { return unmatched_; }
  const std::vector<std::string>& UnmatchedNames() const { return unmatchedNames_; }
  // Adds the missing-column error at the header row when `column` is not
  // in the file; false then.
  bool Require(size_t column, ImportReport& report) const;

 private:
  std::span<const ImportColumn> columns_;
  int64_t row_ = 1;
  std::vector<std::optional<size_t>> index_;
  std::vector<std::string> names_;
  std::vector<size_t> unmatched_;
  std::vector<std::string> unmatchedNames_;
};

// Watches for rows of the same key (a symbol, a code) and instant: the
// later row is kept, with a warning naming the earlier one.
class RepeatWatch {
 public:
  // `what` names the key in the warning ("symbol").
  explicit RepeatWatch(std::string what) : what_(std::move(what)) {}
  void Note(int64_t row, std::string_view key, const platform::timetext::Time& at, ImportReport& report);

 private:
  std::string what_;
  std::map<std::tuple<std::string, int64_t, int32_t>, int64_t, std::less<>> rows_;
};

// Sorts errors and warnings by row, each row's in the order they came.
void SortReport(ImportReport& report);

// Keeps the first kReportedProblems errors, warnings and skipped rows by
// row and counts the rest into MoreErrors, MoreWarnings and MoreSkipped,
// once a list has grown past the cap by more than `slack` (0 at the end of
// a file).
void BoundReport(ImportReport& report, size_t slack);

}  // namespace service
