// Time-based one-time codes (RFC 6238 over RFC 4226): HMAC-SHA1, six digits,
// 30-second steps.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/error.h"

namespace platform::totp {

// The six-digit code, zero-padded, for the step holding `unixSeconds`
// (counter = floor(unixSeconds / 30)). `secret` is Base32 text as accepted by
// DecodeBase32; an invalid one fails with "secret is not a valid base32".
[[nodiscard]] Result<std::string> GenerateCode(std::string_view secret, int64_t unixSeconds);

// Whether `code` is exactly the code of the current step (no neighbouring
// steps, no trimming). Fails only when the code cannot be computed, i.e. for
// an invalid secret, whatever `code` is.
[[nodiscard]] Result<bool> Validate(std::string_view code, std::string_view secret,
                                    int64_t unixSeconds);

}  // namespace platform::totp
