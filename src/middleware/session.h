// The in-memory session store and the guard in front of the admin page.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/http/message.h"

namespace middleware {

// How long a session token stays valid after it was issued; also the
// session cookie's Max-Age.
inline constexpr int64_t kSessionLifetimeSeconds = 86400;

// Stores `token` as issued now and drops every entry that has expired.
// Registering a live token again changes nothing.
void RegisterSession(const std::string& token);

// Wraps `next`: a request whose "session" cookie names a live token goes to
// `next` unchanged; one without the cookie gets a 303 to "/login"; one whose
// cookie names no live token (empty, unknown or expired) gets the clearing
// "Set-Cookie" and the same 303.
platform::http::Handler RequireSession(platform::http::Handler next);

// Test hooks. Call only while no request is being served.
// Forgets every session.
void ResetSessionsForTest();
// Replaces the clock (whole seconds since the Unix epoch); an empty function
// restores the wall clock.
void SetSessionClockForTest(std::function<int64_t()> now);

}  // namespace middleware
