// The login endpoint and the session tokens it hands out.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "middleware/device_cookie.h"
#include "middleware/login_guard.h"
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
// session. Uses the wall clock, generateSessionToken and a login guard of
// its own, with device cookies signed by DeviceCookieKey, unless the
// setting LOGIN_GUARD is "off".
platform::http::Handler LoginHandler();

// As above, with the clock (Unix seconds) that picks the one-time-code step
// and, optionally, the token source and the login guard given. With a guard,
// a client it makes wait gets 429 "too many attempts, try again in N s" with
// "Retry-After" before anything else is checked, every 401 counts as a
// failure, and a code whose time step already logged in answers
// "invalid auth code". Without one (LOGIN_GUARD=off) neither rule applies.
//
// With a guard and `devices`, each success also sets the device cookie
// (HttpOnly, Secure, SameSite=Strict, 400 days, sent to this route only).
// A login that shows a valid one the device has not failed with 10 times
// skips the guard's waits, and its failures count against the device, not
// the address.
platform::http::Handler LoginHandler(
    std::function<int64_t()> now,
    std::function<platform::Result<std::string>()> newToken = generateSessionToken,
    std::shared_ptr<middleware::LoginGuard> guard = nullptr,
    std::shared_ptr<middleware::DeviceCookies> devices = nullptr);

}  // namespace website
