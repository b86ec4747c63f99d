// The endpoints for getting data in and out and putting it right: the CSV
// import and exports, editing and removing trades and dividends, the trade
// list with ids, and the database backup.
#pragma once

#include <memory>

#include "platform/http/message.h"
#include "service/service.h"

namespace api {

// Each handler keeps `svc` alive.
// "POST /import/trades": the file as the body (text/csv) or as the field
// "file" of a multipart/form-data upload; "?dry_run=1" only checks it.
platform::http::Handler ImportTradesHandler(std::shared_ptr<service::Service> svc);
// "GET /export/trades.csv" and "GET /export/dividends.csv".
platform::http::Handler ExportTradesHandler(std::shared_ptr<service::Service> svc);
platform::http::Handler ExportDividendsHandler(std::shared_ptr<service::Service> svc);
// "GET /export/splits.csv": date,type,symbol,from,to; the import reads it back.
platform::http::Handler ExportSplitsHandler(std::shared_ptr<service::Service> svc);
// GET /export/cash.csv: every cash entry, in the import's columns.
platform::http::Handler ExportCashHandler(std::shared_ptr<service::Service> svc);
// "GET /trade/records" and "GET /dividend/records": the stored records with
// their ids (and fees), by id.
platform::http::Handler TradeRecordsHandler(std::shared_ptr<service::Service> svc);
platform::http::Handler DividendRecordsHandler(std::shared_ptr<service::Service> svc);
// "PUT /trade/{id}", "DELETE /trade/{id}", "PUT /dividend/{id}",
// "DELETE /dividend/{id}".
platform::http::Handler UpdateTradeHandler(std::shared_ptr<service::Service> svc);
platform::http::Handler DeleteTradeHandler(std::shared_ptr<service::Service> svc);
platform::http::Handler UpdateDividendHandler(std::shared_ptr<service::Service> svc);
platform::http::Handler DeleteDividendHandler(std::shared_ptr<service::Service> svc);
// "GET /admin/backup" (behind the session guard): the whole database file.
platform::http::Handler BackupHandler(std::shared_ptr<service::Service> svc);

// The name a backup taken at `now` (UTC) goes by:
// "portfolio-YYYYMMDD-HHMMSS.db".
std::string BackupFileName(const platform::timetext::Time& now);

}  // namespace api
