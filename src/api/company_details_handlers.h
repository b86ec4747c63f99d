// The company details endpoints. Each handler keeps the service alive.
#pragma once

#include <memory>

#include "platform/http/message.h"
#include "service/service.h"

namespace api {

// "PUT /company/{symbol}/details" {"name","quote_symbol","sector","country",
// "asset_class"} -> 200 with the stored details. The body replaces the
// company's details whole: a key left out is cleared.
platform::http::Handler PutCompanyDetailsHandler(std::shared_ptr<service::Service> svc);
// "GET /company/details" -> [{"Symbol","Name","QuoteSymbol","Sector",
// "Country","AssetClass"}] for every company by id; QuoteSymbol is the
// symbol itself where none is set.
platform::http::Handler GetCompanyDetailsHandler(std::shared_ptr<service::Service> svc);

}  // namespace api
