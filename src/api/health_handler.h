// "GET /health": the health report as JSON.
#pragma once

#include <memory>

#include "platform/http/message.h"
#include "service/service.h"

namespace api {

// 200 with the report, 503 when it is degraded. Keeps the service alive.
platform::http::Handler HealthHandler(std::shared_ptr<service::Service> svc);

}  // namespace api
