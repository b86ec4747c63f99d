// Price and rate history in and out as files: the imports take a whole
// file, all or nothing, with the trade import's reply; the exports write
// files the imports read back.
#pragma once

#include <memory>

#include "platform/http/message.h"
#include "service/service.h"

namespace api {

// Each handler keeps `svc` alive.
// "POST /import/prices[?symbol=S][&dry_run=1]": CSV as the body or as the
// field "file" of a multipart/form-data upload.
platform::http::Handler ImportPricesHandler(std::shared_ptr<service::Service> svc);
// "POST /import/rates[?dry_run=1]": CSV or reference-rate XML, likewise.
platform::http::Handler ImportRatesHandler(std::shared_ptr<service::Service> svc);
// "GET /export/prices.csv" (date, symbol, close) and "GET /export/rates.csv"
// (date, code, rate).
platform::http::Handler ExportPricesHandler(std::shared_ptr<service::Service> svc);
platform::http::Handler ExportRatesHandler(std::shared_ptr<service::Service> svc);
// "GET /price/latest" -> [{"Symbol","Price","Date"}]: each symbol's latest
// stored price, by symbol.
platform::http::Handler LatestPricesHandler(std::shared_ptr<service::Service> svc);

}  // namespace api
