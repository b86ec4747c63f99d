// The in-memory session store and the guard in front of the admin page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/http/message.h"

namespace middleware {

// How long a session token stays valid after it was issued; also the
// session cookie's Max-Age.
inline constexpr int64_t kSessionLifetimeSeconds = 86400;

// At most this many sessions are live at once; a new one pushes out the
// oldest.
inline constexpr size_t kMaxSessions = 64;

// Stores `token` as issued now and drops every entry that has expired, then
// the oldest ones beyond kMaxSessions. Registering a live token again
// changes nothing.
void RegisterSession(const std::string& token);

// Forgets `token`; an unknown token changes nothing.
void RemoveSession(const std::string& token);

// Whether the request's "session" cookie names a live token.
bool HasLiveSession(const platform::http::Request& r);

// The "Set-Cookie" value that deletes the session cookie.
const std::string& ClearingSessionCookie();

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
