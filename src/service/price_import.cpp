#include "service/price_import.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "model/limits.h"
#include "platform/ascii.h"
#include "platform/quote.h"
#include "service/import_file.h"

namespace service {
namespace {

enum Col { kDate, kClose, kSymbol };

constexpr ImportColumn kColumns[] = {
    {"date", {"time", "tradedate", ""}},
    {"close", {"price", "last", ""}},
    {"symbol", {"ticker", "", ""}},
};

// Columns of a quote download that say nothing about the close.
constexpr std::string_view kQuoteColumns[] = {"open", "high", "low", "volume"};

// The close of a day the source had no quote for.
bool noQuote(std::string_view cell) {
  return platform::ascii::EqualsIgnoreCase(cell, "null") || platform::ascii::EqualsIgnoreCase(cell, "n/a");
}

// A warning on each price of the same symbol and instant as an earlier
// one, naming the latest such row before it (the later row is the one
// stored), as RepeatWatch gives them, from one flat table of the rows
// instead of a tree node a row.
void warnRepeats(const std::vector<PriceRecord>& records, ImportReport& report) {
  size_t size = 16;
  while (size < 2 * records.size()) size *= 2;
  std::vector<uint32_t> slots(size, 0);  // index + 1 of the latest row of a key; 0 free
  auto same = [&](const PriceRecord& a, const PriceRecord& b) {
    return a.Date.Unix() == b.Date.Unix() && a.Date.Nanosecond() == b.Date.Nanosecond() && a.Symbol == b.Symbol;
  };
  for (uint32_t i = 0; i < records.size(); ++i) {
    const PriceRecord& r = records[i];
    size_t h = std::hash<std::string_view>{}(r.Symbol);
    h ^= std::hash<int64_t>{}(r.Date.Unix() * 1000000007LL + r.Date.Nanosecond()) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    for (size_t at = h & (size - 1);; at = (at + 1) & (size - 1)) {
      if (slots[at] == 0) {
        slots[at] = i + 1;
        break;
      }
      const PriceRecord& earlier = records[slots[at] - 1];
      if (!same(earlier, r)) continue;
      report.Warnings.push_back({r.Row, fmt::format("same symbol and date as row {}: this row is kept", earlier.Row)});
      slots[at] = i + 1;
      break;
    }
  }
}

}  // namespace

PricePlan PlanPriceImport(std::string_view text, const PriceImportContext& ctx) {
  PricePlan plan;
  ImportReport& report = plan.report;
  // Each record is checked as it is read and only the prices are kept, so
  // a file of a million rows is never held as a million records.
  std::optional<ImportHeader> header;
  bool refused = false;  // the header's errors: the rows are not read
  std::map<std::string, bool, std::less<>> known;
  plan.records.reserve(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')));
  auto onHeader = [&](const platform::csv::Record& head) {
    header.emplace(head, kColumns, report);
    std::vector<std::string> unknown;
    for (const std::string& name : header->UnmatchedNames()) {
      const std::string folded = FoldColumnName(name);
      if (folded == "adjclose") {
        report.Warnings.push_back(
            {header->Row(), fmt::format("column {} is ignored: the close as quoted is used", platform::Quote(name))});
      } else if (std::find(std::begin(kQuoteColumns), std::end(kQuoteColumns), folded) == std::end(kQuoteColumns)) {
        unknown.push_back(name);
      }
    }
    WarnUnknownColumns(unknown, header->Row(), report);
    (void)header->Require(kDate, report);
    (void)header->Require(kClose, report);
    if (!header->Has(kSymbol) && ctx.symbol.empty()) {
      report.Errors.push_back({header->Row(), "symbol",
                               MissingColumnMessage(kColumns[kSymbol]) + ": name the symbol of the file with ?symbol=S"});
    }
    if (!ctx.symbol.empty()) {
      if (auto st = model::CheckText("symbol", ctx.symbol); !st) {
        report.Errors.push_back({header->Row(), "symbol", st.error().text});
      } else if (!ctx.hasCompany(ctx.symbol)) {
        report.Errors.push_back(
            {header->Row(), "symbol", fmt::format("company with symbol {} not found", platform::Quote(ctx.symbol))});
      }
    }
    refused = !report.Errors.empty();
  };
  auto onRecord = [&](const platform::csv::Record& rec, char separator) {
    BoundReport(report, kReportedProblems);
    auto cell = [&](Col col) { return header->Cell(rec, col); };
    auto fail = [&](Col col, std::string message) {
      report.Errors.push_back({rec.row, header->Name(col), std::move(message)});
    };
    const size_t errorsBefore = report.Errors.size();
    if (noQuote(cell(kClose))) {
      report.Warnings.push_back({rec.row, "no close on this day: the row is skipped"});
      return;
    }
    PriceRecord out;
    out.Row = rec.row;
    out.Symbol = std::string(cell(kSymbol));
    if (out.Symbol.empty()) out.Symbol = ctx.symbol;
    if (out.Symbol.empty()) {
      fail(kSymbol, "symbol is required");
    } else if (auto st = model::CheckText("symbol", out.Symbol); !st) {
      fail(kSymbol, st.error().text);
    } else if (out.Symbol != ctx.symbol) {
      auto it = known.find(out.Symbol);
      if (it == known.end()) it = known.emplace(out.Symbol, ctx.hasCompany(out.Symbol)).first;
      if (!it->second) fail(kSymbol, fmt::format("company with symbol {} not found", platform::Quote(out.Symbol)));
    }
    if (auto t = ReadDateCell(cell(kDate))) {
      out.Date = *t;
    } else {
      fail(kDate, t.error().text);
    }
    if (auto v = ReadPositiveCell(cell(kClose), separator, "price")) {
      out.Price = *v;
    } else {
      fail(kClose, v.error().text);
    }
    if (report.Errors.size() != errorsBefore) return;
    plan.records.push_back(std::move(out));
  };
  const bool read = ReadImportFileEach(text, report, [&](platform::csv::Record&& rec, char separator) {
    if (!header) return onHeader(rec);
    if (!refused) onRecord(rec, separator);
  });
  if (!read || refused) {
    plan.records.clear();
    return plan;
  }
  warnRepeats(plan.records, report);
  SortReport(report);
  BoundReport(report, 0);
  if (!report.Errors.empty()) plan.records.clear();
  return plan;
}

}  // namespace service
