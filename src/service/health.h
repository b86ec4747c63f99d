// Pieces of the health report that are worth reaching on their own.
#pragma once

#include <cstdint>

#include "service/service.h"

namespace service {

// `bytes` as mebibytes: converted to double, divided by 1024 twice, unrounded.
double bToMb(uint64_t bytes);

}  // namespace service
