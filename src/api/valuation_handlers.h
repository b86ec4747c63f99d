// The price, rate, dividend and valuation endpoints. Each handler keeps the
// service alive; the base currency and the default cost method are the
// start-up settings (GetValuationSettings).
#pragma once

#include <memory>

#include "platform/http/message.h"
#include "service/service.h"

namespace service {

// "POST /price/add" {"symbol","price","date"} -> 201 {"id":N}
Handler AddPriceHandler(std::shared_ptr<Service> svc);
// "GET /price/list?symbol=S" -> [{"Symbol","Price","Date"}] by date
Handler GetPriceListHandler(std::shared_ptr<Service> svc);
// "POST /rate/add" {"code","rate","date"} -> 201 {"id":N}
Handler AddRateHandler(std::shared_ptr<Service> svc);
// "GET /rate/list" -> [{"Code","Rate","Date"}] by code, then date
Handler GetRateListHandler(std::shared_ptr<Service> svc);
// "GET /dividend/list" -> every dividend by payment date
Handler GetDividendListHandler(std::shared_ptr<Service> svc);
// "GET /portfolio/summary?method=&date=" -> the valuation at `date` (default now)
Handler PortfolioSummaryHandler(std::shared_ptr<Service> svc);
// "GET /portfolio/realized?method=&year=" -> the realized sales up to now
Handler PortfolioRealizedHandler(std::shared_ptr<Service> svc);

}  // namespace service
