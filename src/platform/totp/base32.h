// Base32 text (RFC 4648 alphabet, no padding) as used for one-time-code keys.
#pragma once

#include <string>
#include <string_view>

#include "platform/error.h"

namespace platform::totp {

// Decodes `text`, which must be one or more characters from 'A'-'Z' and
// '2'-'7' only; anything else (lower case, '=', blanks, empty) fails with
// "secret is not a valid base32". Every 8 characters give 5 bytes; a final
// group of 2, 4, 5 or 7 characters gives 1, 2, 3 or 4 bytes, and a final
// group of 1, 3 or 6 characters, which no encoder produces, is dropped.
[[nodiscard]] Result<std::string> DecodeBase32(std::string_view text);

}  // namespace platform::totp
