/*
 * Turns the raw text of an import into records, matches its header to a table of columns and
 * checks single cells. Text is brought to UTF-8 first, then split into records, whole or one at a
 * time; an ImportHeader built from the first record then finds each column's cell in the later
 * ones. Problems with the file, its header or repeated rows go into the ImportReport passed along,
 * while the cell readers return their failure for the caller to place. Sorting and capping put the
 * report's lists in order at the end.
 */
#include "service/import_file.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "model/limits.h"
#include "platform/json/utf8.h"
#include "platform/quote.h"

namespace service {

// A decoded replacement character of size 1 marks a bad byte. A genuine U+FFFD in the text takes
// three bytes, so it passes.
bool IsUtf8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const auto r = platform::json::utf8::Decode(s, i);
    if (r.value == platform::json::utf8::kReplacement && r.size == 1) return false;
    i += r.size;
  }
  return true;
}

// Each Latin-1 byte is the code point of the same value, so this cannot fail; bytes from 0x80 up
// grow to two. The extra eighth reserved is only a starting guess.
std::string Latin1ToUtf8(std::string_view s) {
  std::string out;
  out.reserve(s.size() + s.size() / 8);
  for (unsigned char c : s) platform::json::utf8::Append(out, c);
  return out;
}

// The result views either `text` or `converted`, so both must outlive its use.
std::string_view DecodeImportText(std::string_view text, std::string& converted, ImportReport& report) {
  if (IsUtf8(text)) return text;
  converted = Latin1ToUtf8(text);
  report.Warnings.push_back({1, "the file is not UTF-8 text; it was read as Latin-1"});
  return converted;
}

std::optional<platform::csv::Document> ReadImportFile(std::string_view text, ImportReport& report) {
  std::string converted;
  text = DecodeImportText(text, converted, report);
  auto doc = platform::csv::Read(text);
  if (!doc) {
    report.Errors.push_back({doc.error().row, "", doc.error().message});
    return std::nullopt;
  }
  if (doc->records.empty()) {
    report.Errors.push_back({1, "", "a header row is required"});
    return std::nullopt;
  }
  // The header is a record too: a file of a header and three rows counts 3, and a header alone
  // counts 0.
  report.Rows = static_cast<int64_t>(doc->records.size()) - 1;
  return std::move(*doc);
}

bool ReadImportFileEach(std::string_view text, ImportReport& report,
                        const std::function<void(platform::csv::Record&&, char separator)>& each) {
  std::string converted;
  if (!IsUtf8(text)) {
    converted = Latin1ToUtf8(text);
    text = converted;
    report.Warnings.push_back({1, "the file is not UTF-8 text; it was read as Latin-1"});
  }
  // Copied after the Latin-1 warning is added, so that warning survives a failed read while
  // whatever `each` reported is dropped.
  ImportReport before = report;
  // The one ReadEach sniffs, known before the first record.
  const char separator = platform::csv::SniffSeparator(text);
  int64_t records = 0;
  auto read = platform::csv::ReadEach(text, [&](platform::csv::Record&& rec) {
    ++records;
    each(std::move(rec), separator);
  });
  if (!read) {
    report = std::move(before);
    report.Errors.push_back({read.error().row, "", read.error().message});
    return false;
  }
  if (records == 0) {
    report.Errors.push_back({1, "", "a header row is required"});
    return false;
  }
  report.Rows = records - 1;
  return true;
}

// Parentheses nest, so "Fee ((a) b) Net" becomes "feenet"; an unclosed one drops the rest of the
// name. Only ASCII letters are lowered, and other bytes pass unchanged.
std::string FoldColumnName(std::string_view header) {
  std::string out;
  int depth = 0;
  for (char c : header) {
    if (c == '(') ++depth;
    if (depth > 0) {
      if (c == ')') --depth;
      continue;
    }
    if (c == ' ' || c == '_' || c == '-' || c == '\t' || c == '.') continue;
    out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return out;
}

std::string_view TrimCell(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(" \t\r\n");
  return s.substr(first, last - first + 1);
}

void WarnUnknownColumns(const std::vector<std::string>& names, int64_t row, ImportReport& report) {
  if (names.empty()) return;
  std::string list;
  for (const auto& u : names) list += (list.empty() ? "" : ", ") + platform::Quote(u);
  report.Warnings.push_back(
      {row, fmt::format("unknown column{} ignored: {}", names.size() > 1 ? "s" : "", list)});
}

platform::Result<platform::timetext::Time> ReadDateCell(std::string_view cell) {
  // Tested before parsing so that a blank cell is reported as missing, not as a malformed date.
  if (cell.empty()) return platform::Fail("date is required");
  auto t = ParseImportDate(cell);
  if (!t) return t;
  if (auto st = model::CheckDate(*t); !st) return std::unexpected(std::move(st.error()));
  return t;
}

platform::Result<double> ReadPositiveCell(std::string_view cell, char separator, std::string_view name) {
  if (cell.empty()) return platform::Fail(fmt::format("{} is required", name));
  auto v = ParseImportNumber(cell, separator);
  if (!v) return v;
  // Written as a negated test so that NaN fails along with infinities, zero and negative figures;
  // the write limit is checked only on what passes.
  if (!(std::isfinite(*v) && *v > 0)) return platform::Fail(fmt::format("{} must be a positive number", name));
  if (auto st = model::CheckPrice(name, *v); !st) return std::unexpected(std::move(st.error()));
  return *v;
}

// Table order decides when two columns share a name. Unused alias slots must be skipped: a header
// such as "($)" folds to an empty key, which would otherwise match the first of them.
std::optional<size_t> FindColumn(std::span<const ImportColumn> columns, std::string_view header) {
  const std::string key = FoldColumnName(header);
  for (size_t c = 0; c < columns.size(); ++c) {
    if (key == columns[c].canonical) return c;
    for (auto alias : columns[c].aliases) {
      if (!alias.empty() && key == alias) return c;
    }
  }
  return std::nullopt;
}

void WarnRepeatedColumn(int64_t row, std::string_view name, std::string_view earlier, const ImportColumn& column,
                        ImportReport& report) {
  report.Warnings.push_back({row, fmt::format("column {} is ignored: {} is read as {} already", platform::Quote(name),
                                              platform::Quote(earlier), column.canonical)});
}

std::string MissingColumnMessage(const ImportColumn& c) {
  std::string text = fmt::format("missing column {}", c.canonical);
  std::string others;
  for (auto alias : c.aliases) {
    if (alias.empty()) continue;
    if (!others.empty()) others += ", ";
    others += alias;
  }
  if (!others.empty()) text += " (or " + others + ")";
  return text;
}

// The leftmost cell of a column wins, and `names_` keeps its spelling for later messages. Blank
// header cells are passed over without a warning, and unmatched ones are only collected here, for
// the caller to use or warn about.
ImportHeader::ImportHeader(const platform::csv::Record& head, std::span<const ImportColumn> columns,
                           ImportReport& report)
    : columns_(columns), row_(head.row), index_(columns.size()), names_(columns.size()) {
  for (size_t i = 0; i < head.fields.size(); ++i) {
    const std::string_view name = TrimCell(head.fields[i]);
    if (name.empty()) continue;
    const std::optional<size_t> col = FindColumn(columns, name);
    if (!col) {
      unmatched_.push_back(i);
      unmatchedNames_.emplace_back(name);
      continue;
    }
    if (index_[*col]) {
      WarnRepeatedColumn(head.row, name, names_[*col], columns[*col], report);
      continue;
    }
    index_[*col] = i;
    names_[*col] = std::string(name);
  }
}

// A row shorter than the header reads as blank in its missing cells, just like a column the file
// lacks. The view points into `rec`, and `column` must be a place in the table, since it is not
// range-checked.
std::string_view ImportHeader::Cell(const platform::csv::Record& rec, size_t column) const {
  if (!index_[column] || *index_[column] >= rec.fields.size()) return {};
  return TrimCell(rec.fields[*index_[column]]);
}

std::string ImportHeader::Name(size_t column) const {
  return names_[column].empty() ? std::string(columns_[column].canonical) : names_[column];
}

// Reports instead of stopping, so a caller can ask for several columns in turn and list all that
// are missing.
bool ImportHeader::Require(size_t column, ImportReport& report) const {
  if (Has(column)) return true;
  report.Errors.push_back({row_, std::string(columns_[column].canonical), MissingColumnMessage(columns_[column])});
  return false;
}

void RepeatWatch::Note(int64_t row, std::string_view key, const platform::timetext::Time& at,
                       ImportReport& report) {
  // The key holds the instant to the nanosecond, so two rows on one day with different times do
  // not match. Noting the same row twice stays quiet.
  auto [it, fresh] = rows_.try_emplace({std::string(key), at.Unix(), at.Nanosecond()}, row);
  if (fresh || it->second == row) return;
  report.Warnings.push_back({row, fmt::format("same {} and date as row {}: this row is kept", what_, it->second)});
  // Moves on to the latest row, so each warning names the nearest earlier one: for matching rows
  // 4, 7 and 9, row 7 names 4 and row 9 names 7.
  it->second = row;
}

namespace {

// Sorts `list` by row (keeping the order within a row) and keeps the first
// kReportedProblems, counting the rest into `more`. Done again and again as
// the rows are read, it keeps the same ones a single pass at the end would.
template <class Problem>
void keepFirst(std::vector<Problem>& list, int64_t& more, size_t slack) {
  // With slack, the sort runs only once the overflow has built up, not at every added problem. A
  // list still within the bound is left unsorted.
  if (list.size() <= kReportedProblems + slack) return;
  std::stable_sort(list.begin(), list.end(), [](const Problem& a, const Problem& b) { return a.Row < b.Row; });
  // Adds to the earlier count, since problems cut in previous calls are gone from the list: with
  // slack 0, a list three over the cap adds 3.
  more += static_cast<int64_t>(list.size() - kReportedProblems);
  list.resize(kReportedProblems);
}

}  // namespace

void BoundReport(ImportReport& report, size_t slack) {
  keepFirst(report.Errors, report.MoreErrors, slack);
  keepFirst(report.Warnings, report.MoreWarnings, slack);
  keepFirst(report.Skipped, report.MoreSkipped, slack);
}

// Needed even after BoundReport, which leaves short lists in the order they came. The skipped rows
// are not sorted here.
void SortReport(ImportReport& report) {
  std::stable_sort(report.Errors.begin(), report.Errors.end(),
                   [](const ImportError& a, const ImportError& b) { return a.Row < b.Row; });
  std::stable_sort(report.Warnings.begin(), report.Warnings.end(),
                   [](const ImportWarning& a, const ImportWarning& b) { return a.Row < b.Row; });
}

}  // namespace service
