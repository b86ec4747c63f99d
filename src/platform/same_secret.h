// Comparison of secrets (passwords, tokens) that leaks nothing by its time.
#pragma once

#include <string_view>

namespace platform {

// Byte-for-byte equality whose running time depends on neither where the
// texts differ nor their lengths: both are hashed and the digests compared
// in constant time.
[[nodiscard]] bool SameSecret(std::string_view a, std::string_view b);

}  // namespace platform
