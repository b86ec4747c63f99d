// "GET /health": the health report as JSON.
#pragma once

#include <memory>

#include "platform/http/message.h"
#include "platform/json/writer.h"
#include "service/service.h"

namespace api {

// The report as a map value, so that every object's keys are written in
// ascending byte order.
platform::json::Value HealthValue(const service::HealthReport& report);

// 200 with the report, 503 when it is degraded. Keeps the service alive.
platform::http::Handler HealthHandler(std::shared_ptr<service::Service> svc);

}  // namespace api
