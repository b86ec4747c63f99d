// The names every handler file writes: a handler, the request it reads and
// the response it writes, and the namespaces their helpers come from.
#pragma once

#include "platform/http/message.h"

namespace platform::json {}

namespace api {

namespace http = platform::http;
namespace json = platform::json;
using platform::http::Handler;
using platform::http::Request;
using platform::http::Response;

}  // namespace api
