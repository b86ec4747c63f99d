// "GET /portfolio/allocation": the open positions' value grouped by symbol
// or currency.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "domain/allocation.h"
#include "platform/error.h"
#include "platform/http/message.h"
#include "service/service.h"

namespace api {

// [{"Key","MarketValueBase","Weight","Missing":{"Prices","Rates"}}] in the
// given order; null when there are no open positions.
[[nodiscard]] platform::Result<std::string> EncodeAllocation(const std::vector<domain::AllocationGroup>& groups);

// "by" as the route takes it: "symbol" (the default) or "currency".
[[nodiscard]] platform::Result<domain::AllocationBy> ReadAllocationBy(std::string_view text);

// "?by=symbol|currency&date=&method=": date defaults to now, method to the
// configured one. 400 on a bad parameter.
platform::http::Handler PortfolioAllocationHandler(std::shared_ptr<service::Service> svc);

}  // namespace api
