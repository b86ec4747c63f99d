// The company and currency endpoints. Each handler keeps the service alive.
#pragma once

#include <memory>

#include "platform/http/message.h"
#include "service/service.h"

namespace api {

// "POST /company/add" -> 201 {"id":N}; "GET /company/list".
platform::http::Handler AddCompanyHandler(std::shared_ptr<service::Service> svc);
platform::http::Handler GetCompaniesHandler(std::shared_ptr<service::Service> svc);
// "POST /currency/add" -> 201 {"id":N,"status":"created"}; "GET /currency/list".
platform::http::Handler AddCurrencyHandler(std::shared_ptr<service::Service> svc);
platform::http::Handler GetCurrenciesHandler(std::shared_ptr<service::Service> svc);

}  // namespace api
