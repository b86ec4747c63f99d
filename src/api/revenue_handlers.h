// The revenue endpoints: record one revenue entry, list a company's
// category names. Each handler keeps the service alive.
#pragma once

#include <memory>

#include "platform/http/message.h"
#include "service/service.h"

namespace api {

// "POST /add/revenue/entry" and "POST /api/v1/revenue/add" -> 201 {"status":"created"}
platform::http::Handler AddRevenueEntryHandler(std::shared_ptr<service::Service> svc);
// "GET /company/revenue/categories" with {"company_id"} -> 201 {"list":[…]}
platform::http::Handler GetCompanyRevenueCategories(std::shared_ptr<service::Service> svc);

}  // namespace api
