// Base64 text with the URL-safe alphabet.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// `bytes` in RFC 4648 Base64 with '-' and '_' in place of '+' and '/', padded
// with '=' to a multiple of four characters.
std::string Base64UrlEncode(std::string_view bytes);

}  // namespace platform
