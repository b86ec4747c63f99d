/*
 * Accepts either of two proofs of ownership, a bearer token or a live session, where a missing or
 * wrong token falls through to the session check.
 */
#include "middleware/owner.h"

#include <string_view>

#include "middleware/session.h"
#include "platform/ascii.h"
#include "platform/http/reply.h"
#include "platform/same_secret.h"

namespace middleware {
bool IsOwner(const platform::http::Request& r, const std::string& apiToken) {
  if (!apiToken.empty()) {
    // Only the first Authorization header counts.
    if (auto auth = r.headers.Get("Authorization")) {
      const std::string_view v = platform::ascii::TrimBlanks(*auth);
      // The 7 covers "bearer " with its space. The scheme matches in any case, the token only
      // exactly.
      if (v.size() > 7 && platform::ascii::EqualsIgnoreCase(v.substr(0, 7), "bearer ")) {
        std::string_view given = v.substr(7);
        while (!given.empty() && given.front() == ' ') given.remove_prefix(1);
        if (platform::SameSecret(given, apiToken)) return true;
      }
    }
  }
  return HasLiveSession(r);
}

void RefuseStranger(platform::http::Response& w) {
  // HTTP requires a 401 reply to name an authentication scheme in this header.
  w.headers.Set("WWW-Authenticate", "Bearer");
  platform::http::Error(w, "authentication required", 401);
}

}  // namespace middleware
