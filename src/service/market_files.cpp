#include "service/market_files.h"

#include <map>
#include <string>
#include <utility>

#include "database/company.h"
#include "database/prices.h"
#include "platform/csv/writer.h"
#include "platform/http/form.h"
#include "platform/http/json_reply.h"
#include "platform/http/reply.h"
#include "service/currency_codes.h"
#include "service/import_reply.h"
#include "service/price_import.h"
#include "service/rate_import.h"
#include "service/valuation_json.h"
#include "service/valuation_settings.h"

namespace service {
namespace {

using platform::http::Error;
using platform::http::Request;
using platform::http::Response;

using StoreBatch = platform::Status (*)(database::DB&, const std::vector<database::DatedFigure>&);

// Stores `rows` with `store` unless the file had errors or only a check
// was asked for, and answers with the report.
void storeAndReply(const Request& r, Response& w, database::DB& db, ImportReport& report,
                   const std::vector<database::DatedFigure>& rows, StoreBatch store) {
  if (!report.Errors.empty()) return WriteImportReport(w, 400, report);
  if (IsDryRun(r)) return WriteImportReport(w, 200, report);
  if (auto done = store(db, rows); !done) return Error(w, "failed to store the import: " + done.error().text, 500);
  report.Imported = static_cast<int64_t>(rows.size());
  WriteImportReport(w, 201, report);
}

}  // namespace

platform::http::Handler ImportPricesHandler(std::shared_ptr<Service> svc) {
  return [svc](const Request& r, Response& w) {
    auto text = ImportFileOf(r, w);
    if (!text) return;
    auto query = platform::http::ParseUrlEncoded(r.rawQuery);
    if (!query) return Error(w, "invalid query: " + query.error().text, 400);
    auto companies = database::GetAllCompanies(svc->DB());
    if (!companies) return Error(w, "failed to read companies: " + companies.error().text, 500);
    std::map<std::string, bool, std::less<>> symbols;
    for (const auto& c : *companies) symbols.emplace(c.Symbol, true);

    PriceImportContext ctx;
    ctx.symbol = query->Get("symbol");
    ctx.hasCompany = [&](std::string_view s) { return symbols.find(s) != symbols.end(); };
    PricePlan plan = PlanPriceImport(*text, ctx);
    std::vector<database::DatedFigure> rows;
    rows.reserve(plan.records.size());
    for (auto& rec : plan.records) rows.push_back({std::move(rec.Symbol), rec.Price, rec.Date});
    storeAndReply(r, w, svc->DB(), plan.report, rows, database::InsertPrices);
  };
}

platform::http::Handler ImportRatesHandler(std::shared_ptr<Service> svc) {
  return [svc](const Request& r, Response& w) {
    auto text = ImportFileOf(r, w, "text/csv, application/xml");
    if (!text) return;
    auto currency = LoadCurrencyLookup(svc->DB());
    if (!currency) return Error(w, "failed to read currencies: " + currency.error().text, 500);
    RateImportContext ctx;
    ctx.base = GetValuationSettings().baseCurrency;
    ctx.currency = std::move(*currency);
    RatePlan plan = PlanRateImport(*text, ctx);
    std::vector<database::DatedFigure> rows;
    rows.reserve(plan.records.size());
    for (auto& rec : plan.records) rows.push_back({std::move(rec.Code), rec.Rate, rec.Date});
    storeAndReply(r, w, svc->DB(), plan.report, rows, database::InsertRates);
  };
}

platform::http::Handler ExportPricesHandler(std::shared_ptr<Service> svc) {
  return [svc](const Request&, Response& w) {
    auto prices = database::GetPrices(svc->DB());
    if (!prices) return Error(w, "failed to fetch prices: " + prices.error().text, 500);
    std::string out;
    out.reserve(32 + prices->size() * 48);
    platform::csv::AppendRecord(out, {"date", "symbol", "close"});
    for (const auto& p : *prices) platform::csv::AppendRecord(out, {CsvTime(p.Date), p.Symbol, CsvNumber(p.Price)});
    WriteCsvDownload(w, "prices", std::move(out));
  };
}

platform::http::Handler ExportRatesHandler(std::shared_ptr<Service> svc) {
  return [svc](const Request&, Response& w) {
    auto rates = database::GetRates(svc->DB());
    if (!rates) return Error(w, "failed to fetch rates: " + rates.error().text, 500);
    std::string out;
    out.reserve(32 + rates->size() * 48);
    platform::csv::AppendRecord(out, {"date", "code", "rate"});
    for (const auto& x : *rates) platform::csv::AppendRecord(out, {CsvTime(x.Date), x.Code, CsvNumber(x.Rate)});
    WriteCsvDownload(w, "rates", std::move(out));
  };
}

platform::http::Handler LatestPricesHandler(std::shared_ptr<Service> svc) {
  return [svc](const Request&, Response& w) {
    auto prices = database::GetLatestPrices(svc->DB());
    if (!prices) return Error(w, "failed to fetch prices: " + prices.error().text, 500);
    auto text = EncodePrices(*prices);
    if (!text) return Error(w, "failed to encode prices: " + text.error().text, 500);
    platform::http::WriteReply(w, 200, *text);
  };
}

}  // namespace service
