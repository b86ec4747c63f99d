// The cash entry routes: add, list, change, remove.
#pragma once

#include <memory>

#include "platform/http/message.h"
#include "service/service.h"

namespace api {

platform::http::Handler AddCashHandler(std::shared_ptr<service::Service> svc);
platform::http::Handler GetCashListHandler(std::shared_ptr<service::Service> svc);
platform::http::Handler UpdateCashHandler(std::shared_ptr<service::Service> svc);
platform::http::Handler DeleteCashHandler(std::shared_ptr<service::Service> svc);

}  // namespace api
