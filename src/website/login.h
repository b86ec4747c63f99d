// The login endpoint and the session tokens it hands out.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/error.h"
#include "platform/http/message.h"

namespace website {

// A new session token: 32 bytes from the secure random source in URL-safe
// Base64 with padding (44 characters, the last one '='). Fails, issuing
// nothing, when the random source fails.
[[nodiscard]] platform::Result<std::string> generateSessionToken();

// The handler for "POST /auth/login": checks the form fields "username",
// "password" and "auth_code" against the environment settings "username",
// "password" and "AUTH_TOTP_SECRET" (read on every request) and, when all
// are right, registers a new session and sets its cookie and
// "HX-Redirect: /admin". Every failure gets a plain-text error reply and no
// session. Uses the wall clock and generateSessionToken.
platform::http::Handler LoginHandler();

// As above, with the clock (Unix seconds) that picks the one-time-code step
// and, optionally, the token source given.
platform::http::Handler LoginHandler(
    std::function<int64_t()> now,
    std::function<platform::Result<std::string>()> newToken = generateSessionToken);

}  // namespace website
