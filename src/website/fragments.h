// The HTML fragments the dashboard loads into its status bar, cards and
// tables. None of them reads anything from the request.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "model/trade.h"
#include "platform/http/message.h"

namespace service {
class Service;
}

namespace website {

// Product code to the label of the trades table; a code not in it shows an
// empty label. Fixed before serving, only read afterwards.
extern const std::map<model::TradeProduct, std::string> productLabels;

// Every handler below keeps `svc` alive, answers any method alike, reads the
// store afresh on each request and replies "text/plain; charset=utf-8".

// The status bar's inner content from CheckHealth; 503 (body still written
// in full) when the overall status is not "ok".
platform::http::Handler HealthFragment(std::shared_ptr<service::Service> svc);
// One row per position with its weight among all positions of the reply; a
// store failure becomes a "load failed: ..." row, status still 200.
platform::http::Handler PositionsFragment(std::shared_ptr<service::Service> svc);
// One row per company with its market capitalisation; failures as above.
platform::http::Handler CompanyFragment(std::shared_ptr<service::Service> svc);
// The dashboard's whole cards block with the four figures filled in.
platform::http::Handler SummaryFragment(std::shared_ptr<service::Service> svc);
// One row per trade; failures as above.
platform::http::Handler TradeFragment(std::shared_ptr<service::Service> svc);
// "1 trade", "%d trades", or "—" when the trades cannot be read.
platform::http::Handler TradeCount(std::shared_ptr<service::Service> svc);

}  // namespace website
