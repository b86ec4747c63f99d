// The stock split endpoints. Each handler keeps the service alive.
#pragma once

#include <memory>

#include "platform/http/message.h"
#include "service/service.h"

namespace api {

// "POST /split/add" {"symbol","date","from","to"} -> 201 {"id":N}
platform::http::Handler AddSplitHandler(std::shared_ptr<service::Service> svc);
// "GET /split/list?symbol=S" -> [{"ID","Symbol","Date","From","To"}] by date
platform::http::Handler GetSplitListHandler(std::shared_ptr<service::Service> svc);
// "DELETE /split/{id}" -> 200 {"position_update":bool,"success":true}
platform::http::Handler DeleteSplitHandler(std::shared_ptr<service::Service> svc);

}  // namespace api
