/*
 * Turns the text of a rates file into records ready to be stored, or into a report of why not;
 * stored currencies are looked up through the context's callback. PlanRateImport tells three forms
 * apart and brings them to two planners: XML and CSV with one column per currency both become
 * ReferenceDay lists for planReference, while CSV with a code or rate column goes to planLong.
 * Both planners write into one RatePlan, adding records through Collector and problems to its
 * report. A single error empties the records at the end.
 */
#include "service/rate_import.h"

#include <fmt/format.h>

#include <array>
#include <map>
#include <set>
#include <utility>

#include "model/limits.h"
#include "platform/ascii.h"
#include "platform/quote.h"
#include "service/import_file.h"
#include "domain/reference_rates.h"

namespace service {

using domain::LooksLikeXml;
using domain::RatesAgainst;
using domain::ReadReferenceXml;
using domain::ReferenceCell;
using domain::ReferenceDay;
namespace {

using platform::timetext::Time;

// Indexes into kColumns below: the two must keep the same order.
enum Col { kDate, kCode, kRate };

constexpr ImportColumn kColumns[] = {
    {"date", {"time", "", ""}},
    {"code", {"currency", "ccy", "currencycode"}},
    {"rate", {"exchangerate", "fxrate", ""}},
};

bool missingCell(std::string_view cell) { return cell.empty() || platform::ascii::EqualsIgnoreCase(cell, "n/a"); }

// Collects what is skipped, to name it once.
struct Skipped {
  // A set, so a code repeated on a thousand rows is named once, and in sorted order.
  std::set<std::string> codes;
  // Set by the long form only; planReference passes over the base currency without a warning.
  bool base = false;
  // Called once, after the last row; the warnings carry row 1 because they concern the whole file.
  void warn(const RateImportContext& ctx, ImportReport& report) const {
    if (!codes.empty()) {
      std::string list;
      for (const auto& c : codes) list += (list.empty() ? "" : ", ") + platform::Quote(c);
      report.Warnings.push_back(
          {1, fmt::format("not currencies of the tracker, skipped: {}", list)});
    }
    if (base) {
      report.Warnings.push_back(
          {1, fmt::format("the base currency {} has rate 1: its rates are skipped", ctx.base)});
    }
  }
};

// Keeps the plan's records, warning when a code and instant come again.
struct Collector {
  RatePlan& plan;
  RepeatWatch repeats{"code"};
  void add(RateRecord rec) {
    repeats.Note(rec.Row, rec.Code, rec.Date, plan.report);
    plan.records.push_back(std::move(rec));
  }
};

void planReference(const std::vector<ReferenceDay>& days, char separator, const RateImportContext& ctx,
                   RatePlan& plan) {
  ImportReport& report = plan.report;
  Skipped skipped;
  Collector keep{plan};
  // Reference rates are per euro, so a euro base needs no quote of its own.
  bool baseSeen = ctx.base == "EUR";
  for (const ReferenceDay& day : days) {
    const size_t errorsBefore = report.Errors.size();
    Time date;
    if (auto t = ReadDateCell(day.DateText)) {
      date = *t;
    } else {
      report.Errors.push_back({day.Row, "date", t.error().text});
    }
    std::map<std::string, double> perEuro;
    std::map<std::string, int64_t> rowOf;
    for (const ReferenceCell& cell : day.Cells) {
      const std::string_view text = TrimCell(cell.Text);
      if (missingCell(text)) continue;
      auto v = ReadPositiveCell(text, separator, "rate");
      if (!v) {
        report.Errors.push_back({cell.Row, cell.Code, v.error().text});
        continue;
      }
      // Cells headed usd and USD share one key. A code met twice in a day keeps its last rate and
      // row.
      const std::string code = platform::ascii::ToUpper(TrimCell(cell.Code));
      perEuro[code] = *v;
      rowOf[code] = cell.Row;
    }
    // One bad cell or date drops the whole day, while a day with only empty or n/a cells passes
    // without a word.
    if (report.Errors.size() != errorsBefore || perEuro.empty()) continue;
    auto rates = RatesAgainst(perEuro, ctx.base);
    if (!rates) {
      report.Warnings.push_back(
          {day.Row, fmt::format("no rate for the base currency {} on this day: the day is skipped", ctx.base)});
      continue;
    }
    baseSeen = true;
    for (const auto& [code, rate] : *rates) {
      auto stored = ctx.currency(code);
      if (!stored) {
        skipped.codes.insert(code);
        continue;
      }
      // The base currency against itself is always 1, so no record is kept.
      if (*stored == ctx.base) continue;
      // The euro's rate derives from the base currency's quote, so a problem with it is reported
      // on that cell's row.
      const int64_t row = code == "EUR" ? rowOf[ctx.base] : rowOf[code];
      if (auto st = model::CheckPrice("rate", rate); !st) {
        report.Errors.push_back({row, code, st.error().text});
        continue;
      }
      keep.add({row, *stored, rate, date});
    }
  }
  // Held back when there are errors: a day dropped for one may be the day that had the base rate.
  if (!baseSeen && report.Errors.empty()) {
    report.Errors.push_back(
        {1, "", fmt::format("the file has no rate for the base currency {}: reference rates are turned into "
                            "rates against it", ctx.base)});
  }
  skipped.warn(ctx, report);
}

void planLong(const platform::csv::Document& doc, const ImportHeader& header, const RateImportContext& ctx,
              RatePlan& plan) {
  ImportReport& report = plan.report;
  Skipped skipped;
  Collector keep{plan};
  for (size_t i = 1; i < doc.records.size(); ++i) {
    const platform::csv::Record& rec = doc.records[i];
    auto cell = [&](Col col) { return header.Cell(rec, col); };
    auto fail = [&](Col col, std::string message) {
      report.Errors.push_back({rec.row, header.Name(col), std::move(message)});
    };
    const size_t errorsBefore = report.Errors.size();
    RateRecord out;
    out.Row = rec.row;
    std::optional<std::string> stored;
    if (const std::string_view code = cell(kCode); code.empty()) {
      fail(kCode, "code is required");
    } else if (auto st = model::CheckText("code", code); !st) {
      fail(kCode, st.error().text);
    } else {
      stored = ctx.currency(code);
      if (!stored) skipped.codes.insert(std::string(code));
      if (stored && *stored == ctx.base) skipped.base = true;
    }
    // Date and rate are checked even when the code failed or its row will be skipped, so one pass
    // reports each bad cell, and a bad rate in a skipped row still fails the file.
    if (auto t = ReadDateCell(cell(kDate))) {
      out.Date = *t;
    } else {
      fail(kDate, t.error().text);
    }
    if (auto v = ReadPositiveCell(cell(kRate), doc.separator, "rate")) {
      out.Rate = *v;
    } else {
      fail(kRate, v.error().text);
    }
    if (report.Errors.size() != errorsBefore || !stored || *stored == ctx.base) continue;
    out.Code = *stored;
    keep.add(std::move(out));
  }
  skipped.warn(ctx, report);
}

}  // namespace

RatePlan PlanRateImport(std::string_view text, const RateImportContext& ctx) {
  RatePlan plan;
  ImportReport& report = plan.report;
  if (LooksLikeXml(text)) {
    auto days = ReadReferenceXml(text);
    if (!days) {
      report.Errors.push_back({days.error().row, "", days.error().message});
      return plan;
    }
    report.Rows = static_cast<int64_t>(days->size());
    planReference(*days, ',', ctx, plan);
  } else {
    auto doc = ReadImportFile(text, report);
    if (!doc) return plan;
    const platform::csv::Record& head = doc->records.front();
    const ImportHeader header(head, kColumns, report);
    (void)header.Require(kDate, report);
    // Columns of no long-form name are currencies in the reference form.
    const bool longForm = header.Has(kCode) || header.Has(kRate);
    // Either column decides: a header of date,code is a long form with its rate column reported
    // missing, while date,USD,GBP is a reference file.
    if (longForm) {
      (void)header.Require(kCode, report);
      (void)header.Require(kRate, report);
      WarnUnknownColumns(header.UnmatchedNames(), head.row, report);
    } else if (header.Unmatched().empty()) {
      report.Errors.push_back({head.row, "rate",
                               "missing column rate: a rates file has the columns date, code and rate, or a "
                               "date column and one column per currency"});
    }
    if (report.Errors.empty()) {
      if (longForm) {
        planLong(*doc, header, ctx, plan);
      } else {
        std::vector<ReferenceDay> days;
        // Leaves out the header record. At least that one must exist, as front() above assumes:
        // size() is unsigned, and 0 - 1 would wrap.
        days.reserve(doc->records.size() - 1);
        for (size_t r = 1; r < doc->records.size(); ++r) {
          const auto& rec = doc->records[r];
          ReferenceDay& day = days.emplace_back();
          day.Row = rec.row;
          day.DateText = std::string(header.Cell(rec, kDate));
          for (size_t i : header.Unmatched()) {
            // A row may be shorter than the header; its absent cells are left out, with the same
            // effect as empty ones.
            if (i < rec.fields.size()) day.Cells.push_back({rec.row, std::string(TrimCell(head.fields[i])), rec.fields[i]});
          }
        }
        planReference(days, doc->separator, ctx, plan);
      }
    }
  }
  SortReport(report);
  BoundReport(report, 0);
  if (!report.Errors.empty()) plan.records.clear();
  return plan;
}

}  // namespace service
