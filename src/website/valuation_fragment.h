// The dashboard's valuation section, rendered from the portfolio summary.
#pragma once

#include <memory>

#include "platform/http/message.h"

namespace service {
class Service;
}

namespace website {

// Cards (market value, unrealized gain and its percentage, realized gain,
// dividends; all in the base currency) and a table of the open positions
// by market value, valued now by the configured cost method. Missing
// prices and rates are named in the section. A failed read becomes a
// "load failed: ..." line, status still 200. Keeps `svc` alive; any method.
platform::http::Handler ValuationFragment(std::shared_ptr<service::Service> svc);

}  // namespace website
