// The account filter every dashboard fragment takes.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/http/message.h"

namespace service {
class Service;
}

namespace website {

// The accounts `?account=NAME` (repeatable) names; none: every account.
// An unreadable query or a name no account has answers 400 with its
// message ("account %q not found") and gives nothing.
std::optional<std::vector<std::string>> ReadAccountFilter(service::Service& svc, const platform::http::Request& r,
                                                          platform::http::Response& w);

}  // namespace website
