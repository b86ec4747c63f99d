/*
 * Moves price and rate history between files and the service. An import takes the file from the
 * request, passes it to the service with the dry-run flag and lets WriteImportReply choose the
 * status. An export loads all rows and builds the whole text in memory before replying, so a
 * failed load can still be answered with an error.
 */
#include "api/market_file_handlers.h"

#include <string>
#include <utility>

#include "api/handler.h"
#include "api/import_reply.h"
#include "api/reply.h"
#include "api/valuation_json.h"
#include "platform/csv/formula.h"
#include "platform/csv/writer.h"
#include "platform/http/form.h"
#include "service/market.h"
#include "service/market_files.h"

namespace api {

Handler ImportPricesHandler(std::shared_ptr<service::Service> svc) {
  return [svc](const Request& r, Response& w) {
    auto text = ImportFileOf(r, w);
    // ImportFileOf has already written the error reply, so nothing more may be written here.
    if (!text) return;
    auto query = platform::http::ParseUrlEncoded(r.rawQuery);
    // A query that cannot be parsed is refused before the service sees the file.
    if (!query) return Fail(w, platform::Invalid("invalid query: " + query.error().text));
    WriteImportReply(w, service::ImportPrices(*svc, *text, query->Get("symbol"), IsDryRun(r)));
  };
}

Handler ImportRatesHandler(std::shared_ptr<service::Service> svc) {
  return [svc](const Request& r, Response& w) {
    // Naming more than "text/csv" is what makes ImportFileOf accept an XML body; the same text is
    // shown in its 415 reply.
    auto text = ImportFileOf(r, w, "text/csv, application/xml");
    if (!text) return;
    WriteImportReply(w, service::ImportRates(*svc, *text, IsDryRun(r)));
  };
}

Handler ExportPricesHandler(std::shared_ptr<service::Service> svc) {
  return [svc](const Request&, Response& w) {
    auto prices = service::Prices(*svc, std::nullopt);
    if (!prices) return Fail(w, prices.error());
    std::string out;
    // Room for the header line and about 48 bytes a row: 1000 rows reserve 48,032 bytes. Longer
    // rows only make the string grow.
    out.reserve(32 + prices->size() * 48);
    platform::csv::AppendRecord(out, {"date", "symbol", "close"});
    for (const auto& p : *prices) {
      // The cells must keep the order of the header record above. Only the symbol is free text
      // that a spreadsheet could take for a formula, so it alone goes through GuardFormula.
      platform::csv::AppendRecord(out, {CsvTime(p.Date), platform::csv::GuardFormula(p.Symbol), CsvNumber(p.Price)});
    }
    WriteCsvDownload(w, "prices", std::move(out));
  };
}

Handler ExportRatesHandler(std::shared_ptr<service::Service> svc) {
  return [svc](const Request&, Response& w) {
    auto rates = service::Rates(*svc);
    if (!rates) return Fail(w, rates.error());
    std::string out;
    out.reserve(32 + rates->size() * 48);
    platform::csv::AppendRecord(out, {"date", "code", "rate"});
    for (const auto& x : *rates) {
      // As with the prices, the date and number are formatted here and only the code needs the
      // guard.
      platform::csv::AppendRecord(out, {CsvTime(x.Date), platform::csv::GuardFormula(x.Code), CsvNumber(x.Rate)});
    }
    WriteCsvDownload(w, "rates", std::move(out));
  };
}

Handler LatestPricesHandler(std::shared_ptr<service::Service> svc) {
  return [svc](const Request&, Response& w) {
    auto prices = service::LatestPrices(*svc);
    if (!prices) return Fail(w, prices.error());
    WriteEncoded(w, EncodePrices(*prices), "prices");
  };
}

}  // namespace api
