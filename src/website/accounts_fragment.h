// The dashboard's accounts section, rendered from the portfolio summary.
#pragma once

#include <memory>

#include "platform/http/message.h"

namespace service {
class Service;
}

namespace website {

// Cards (net worth, cash, market value; in the base currency) and a table
// of the accounts: each one's cash by currency, cash, market value and net
// worth in the base currency ("—" where a figure is unknown or the account
// does not track cash). `?account=NAME` (repeatable) shows only those. A
// failed read becomes a "load failed: ..." line, status still 200.
platform::http::Handler AccountsFragment(std::shared_ptr<service::Service> svc);

}  // namespace website
