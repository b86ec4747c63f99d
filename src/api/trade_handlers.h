// The trade endpoints: record a trade or dividend, list the trades and the
// positions. Each handler keeps the service alive.
#pragma once

#include <memory>

#include "platform/http/message.h"
#include "service/service.h"

namespace api {

// "POST /trade/add" -> 200 {"position_update":bool,"success":true}
platform::http::Handler AddTradeHandler(std::shared_ptr<service::Service> svc);
// "GET /trade/list" and "GET /positions/list": the stored records.
platform::http::Handler GetTradeListHandler(std::shared_ptr<service::Service> svc);
platform::http::Handler GetPositionListHandler(std::shared_ptr<service::Service> svc);
// "GET /positions/held?symbol=S&date=D" -> {"Date","Shares","Symbol"}: what
// is held at D (default now), splits applied; negative when short.
platform::http::Handler GetHeldHandler(std::shared_ptr<service::Service> svc);

}  // namespace api
