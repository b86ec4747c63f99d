// The feed's endpoints. Each handler keeps the feed alive.
#pragma once

#include <memory>

#include "platform/http/message.h"
#include "service/market_feed.h"

namespace api {

// "POST /market/refresh" -> 202 {"status":"refresh requested"}: a run
// starts on the feed's thread; 409 when no source is set.
platform::http::Handler MarketRefreshHandler(std::shared_ptr<service::MarketFeed> feed);
// "GET /market/status" -> {"LastRun","NextRun","Symbols":[{"Symbol",
// "LastPriceDate","Result"}],"Rates":{"LastRateDate","Result"},"Errors":[…],
// "Enabled","Running"}; times and the rates null until known.
platform::http::Handler MarketStatusHandler(std::shared_ptr<service::MarketFeed> feed);

}  // namespace api
