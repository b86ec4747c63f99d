// Bytes from the system's cryptographically secure random source.
#pragma once

#include <cstddef>
#include <string>

#include "platform/error.h"

namespace platform {

// `n` random bytes. Fails when the source cannot deliver them; nothing
// partial is ever returned.
[[nodiscard]] Result<std::string> RandomBytes(size_t n);

}  // namespace platform
