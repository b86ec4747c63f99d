/*
 * Imports a file's prices or rates in three steps: load the known symbols or currencies, let the
 * plan function turn the text into records and a report, then hand the rows to the database as one
 * batch. A dry run takes the same path up to the batch, so it reports the same row errors.
 */
#include "service/market_files.h"

#include <map>
#include <utility>
#include <vector>

#include "database/company.h"
#include "database/prices.h"
#include "service/currency_codes.h"
#include "service/price_import.h"
#include "service/rate_import.h"
#include "service/valuation_settings.h"

namespace service {
namespace {

using StoreBatch = platform::Status (*)(database::DB&, const std::vector<database::DatedFigure>&);

// Stores `rows` with `store` unless the file had errors or only a check
// was asked for.
Result<ImportOutcome> store(database::DB& db, ImportReport report, const std::vector<database::DatedFigure>& rows,
                            bool dryRun, StoreBatch batch) {
  ImportOutcome out;
  // A file with errors is not a failed call: the outcome carries the report with `stored` left
  // unset. Only a database failure returns an error.
  if (report.Errors.empty() && !dryRun) {
    if (auto done = batch(db, rows); !done) return platform::Fail("failed to store the import: " + done.error().text);
    report.Imported = static_cast<int64_t>(rows.size());
    out.stored = true;
  }
  out.report = std::move(report);
  return out;
}

}  // namespace

Result<ImportOutcome> ImportPrices(Service& svc, std::string_view text, const std::string& symbol, bool dryRun) {
  auto companies = database::GetAllCompanies(svc.DB());
  if (!companies) return platform::Fail("failed to read companies: " + companies.error().text);
  // The transparent comparison lets the lookup below take a string_view without building a string.
  std::map<std::string, bool, std::less<>> symbols;
  for (const auto& c : *companies) symbols.emplace(c.Symbol, true);

  PriceImportContext ctx;
  ctx.symbol = symbol;
  ctx.hasCompany = [&](std::string_view s) { return symbols.find(s) != symbols.end(); };
  PricePlan plan = PlanPriceImport(text, ctx);
  std::vector<database::DatedFigure> rows;
  rows.reserve(plan.records.size());
  // Empties the records' symbols, which are not read again; the report is a separate part of the
  // plan.
  for (auto& rec : plan.records) rows.push_back({std::move(rec.Symbol), rec.Price, rec.Date});
  return store(svc.DB(), std::move(plan.report), rows, dryRun, database::InsertPrices);
}

Result<ImportOutcome> ImportRates(Service& svc, std::string_view text, bool dryRun) {
  auto currency = LoadCurrencyLookup(svc.DB());
  // Without the currencies no code can be checked, so the import ends before the text is read.
  if (!currency) return platform::Fail("failed to read currencies: " + currency.error().text);
  RateImportContext ctx;
  ctx.base = GetValuationSettings().baseCurrency;
  ctx.currency = std::move(*currency);
  RatePlan plan = PlanRateImport(text, ctx);
  std::vector<database::DatedFigure> rows;
  rows.reserve(plan.records.size());
  for (auto& rec : plan.records) rows.push_back({std::move(rec.Code), rec.Rate, rec.Date});
  return store(svc.DB(), std::move(plan.report), rows, dryRun, database::InsertRates);
}

}  // namespace service
