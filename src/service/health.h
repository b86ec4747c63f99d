// Pieces of the health report that are worth reaching on their own.
#pragma once

#include <cstdint>

#include "platform/json/writer.h"
#include "service/service.h"

namespace service {

// `bytes` as mebibytes: converted to double, divided by 1024 twice, unrounded.
double bToMb(uint64_t bytes);

// The report as a map value, so that every object's keys are written in
// ascending byte order.
platform::json::Value HealthValue(const HealthReport& report);

}  // namespace service
