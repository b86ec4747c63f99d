// The one file of a multipart/form-data upload.
#pragma once

#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/http/message.h"

namespace platform::http {

// Whether the request's Content-Type is multipart/form-data (any case).
bool IsMultipartForm(const Request& r);

// The content of the part named `field` of a multipart/form-data body.
// Fails with a readable text when the boundary is missing, the body is
// malformed or no part has that name.
[[nodiscard]] Result<std::string> MultipartField(const Request& r, std::string_view field);

}  // namespace platform::http
