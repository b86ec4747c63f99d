#include "service/price_import.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <set>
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

}  // namespace

PricePlan PlanPriceImport(std::string_view text, const PriceImportContext& ctx) {
  PricePlan plan;
  ImportReport& report = plan.report;
  auto doc = ReadImportFile(text, report);
  if (!doc) return plan;

  const ImportHeader header(doc->records.front(), kColumns, report);
  std::vector<std::string> unknown;
  for (const std::string& name : header.UnmatchedNames()) {
    const std::string folded = FoldColumnName(name);
    if (folded == "adjclose") {
      report.Warnings.push_back(
          {header.Row(), fmt::format("column {} is ignored: the close as quoted is used", platform::Quote(name))});
    } else if (std::find(std::begin(kQuoteColumns), std::end(kQuoteColumns), folded) == std::end(kQuoteColumns)) {
      unknown.push_back(name);
    }
  }
  WarnUnknownColumns(unknown, header.Row(), report);
  (void)header.Require(kDate, report);
  (void)header.Require(kClose, report);
  if (!header.Has(kSymbol) && ctx.symbol.empty()) {
    report.Errors.push_back({header.Row(), "symbol",
                             MissingColumnMessage(kColumns[kSymbol]) + ": name the symbol of the file with ?symbol=S"});
  }
  if (!ctx.symbol.empty()) {
    if (auto st = model::CheckText("symbol", ctx.symbol); !st) {
      report.Errors.push_back({header.Row(), "symbol", st.error().text});
    } else if (!ctx.hasCompany(ctx.symbol)) {
      report.Errors.push_back(
          {header.Row(), "symbol", fmt::format("company with symbol {} not found", platform::Quote(ctx.symbol))});
    }
  }
  if (!report.Errors.empty()) return plan;

  RepeatWatch repeats("symbol");
  std::map<std::string, bool, std::less<>> known;
  plan.records.reserve(doc->records.size() - 1);
  for (size_t i = 1; i < doc->records.size(); ++i) {
    BoundReport(report, kReportedProblems);
    const platform::csv::Record& rec = doc->records[i];
    auto cell = [&](Col col) { return header.Cell(rec, col); };
    auto fail = [&](Col col, std::string message) {
      report.Errors.push_back({rec.row, header.Name(col), std::move(message)});
    };
    const size_t errorsBefore = report.Errors.size();
    if (noQuote(cell(kClose))) {
      report.Warnings.push_back({rec.row, "no close on this day: the row is skipped"});
      continue;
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
    if (auto v = ReadPositiveCell(cell(kClose), doc->separator, "price")) {
      out.Price = *v;
    } else {
      fail(kClose, v.error().text);
    }
    if (report.Errors.size() != errorsBefore) continue;
    repeats.Note(rec.row, out.Symbol, out.Date, report);
    plan.records.push_back(std::move(out));
  }
  SortReport(report);
  BoundReport(report, 0);
  if (!report.Errors.empty()) plan.records.clear();
  return plan;
}

}  // namespace service
