// The returns' input read through the service.
#pragma once

#include "platform/error.h"
#include "service/performance.h"
#include "service/service.h"

namespace service {

// LoadPerformanceData over the service's database.
[[nodiscard]] platform::Status LoadPerformanceData(const Service& svc, PerformanceInput& in);

}  // namespace service
