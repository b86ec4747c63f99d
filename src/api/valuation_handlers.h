// The price, rate, dividend and valuation endpoints. Each handler keeps the
// service alive; the base currency and the default cost method are the
// start-up settings (service::GetValuationSettings).
#pragma once

#include <memory>

#include "platform/http/message.h"
#include "service/service.h"

namespace api {

// "POST /price/add" {"symbol","price","date"} -> 201 {"id":N}
platform::http::Handler AddPriceHandler(std::shared_ptr<service::Service> svc);
// "GET /price/list?symbol=S" -> [{"Symbol","Price","Date"}] by date
platform::http::Handler GetPriceListHandler(std::shared_ptr<service::Service> svc);
// "POST /rate/add" {"code","rate","date"} -> 201 {"id":N}
platform::http::Handler AddRateHandler(std::shared_ptr<service::Service> svc);
// "GET /rate/list" -> [{"Code","Rate","Date"}] by code, then date
platform::http::Handler GetRateListHandler(std::shared_ptr<service::Service> svc);
// "GET /dividend/list" -> every dividend by payment date
platform::http::Handler GetDividendListHandler(std::shared_ptr<service::Service> svc);
// "GET /portfolio/summary?method=&date=" -> the valuation at `date` (default now)
platform::http::Handler PortfolioSummaryHandler(std::shared_ptr<service::Service> svc);
// "GET /portfolio/realized?method=&year=" -> the realized sales up to now
platform::http::Handler PortfolioRealizedHandler(std::shared_ptr<service::Service> svc);

}  // namespace api
