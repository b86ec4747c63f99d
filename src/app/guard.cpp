/*
 * Decides from a route's pattern and the settings which checks stand before its handler. The
 * decisions are made once, when the route is wrapped, and the returned handler keeps copies of
 * what it needs. Per request it runs the checks in order and stops at the first that refuses; a
 * read route that needs no owner gets its handler back unwrapped.
 */
#include "app/guard.h"

#include <string>
#include <utility>

#include "middleware/crosssite.h"
#include "middleware/owner.h"
#include "platform/http/reply.h"

namespace app {
namespace {

// Routes that must stay open to a stranger: the way in, and the way out.
bool isLoginOrLogout(std::string_view path) { return path == "/auth/login" || path == "/auth/logout"; }

// Routes with a body cap of their own.
bool hasOwnBodyCap(std::string_view path) { return path.starts_with("/import/"); }

// What a stranger may read when the dashboard is not public.
bool alwaysPublic(std::string_view path) {
  return path == "/login" || path == "/styles/login" || path == "/admin";
}

// Without a space the method is empty and the whole pattern is the path, so the route counts as a
// read.
std::pair<std::string_view, std::string_view> splitPattern(std::string_view pattern) {
  const auto space = pattern.find(' ');
  if (space == std::string_view::npos) return {{}, pattern};
  return {pattern.substr(0, space), pattern.substr(space + 1)};
}

}  // namespace

bool IsWritePattern(std::string_view pattern) {
  const auto method = splitPattern(pattern).first;
  return method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE";
}

platform::http::Handler GuardRoute(std::string_view pattern, platform::http::Handler next,
                                   const SecuritySettings& settings) {
  const std::string path(splitPattern(pattern).second);
  if (IsWritePattern(pattern)) {
    const bool owned = !isLoginOrLogout(path);
    // A token asks for the owner on writes even when the dashboard is public.
    const bool needOwner = owned && (!settings.apiToken.empty() || !settings.dashboardPublic);
    const bool capBody = owned && !hasOwnBodyCap(path);
    return [next = std::move(next), token = settings.apiToken, origin = settings.writeOrigin, needOwner,
            capBody](const platform::http::Request& r, platform::http::Response& w) {
      if (middleware::IsCrossSite(r, origin)) return middleware::RefuseCrossSite(w);
      if (needOwner && !middleware::IsOwner(r, token)) return middleware::RefuseStranger(w);
      // A body of 65536 bytes still passes; 65537 is refused.
      if (capBody && r.body.size() > kMaxJsonBody) {
        return platform::http::Error(w, "request body too large", 413);
      }
      next(r, w);
    };
  }
  if (settings.dashboardPublic || alwaysPublic(path)) return next;
  const bool page = path == "/";
  return [next = std::move(next), token = settings.apiToken, page](const platform::http::Request& r,
                                                                   platform::http::Response& w) {
    if (middleware::IsOwner(r, token)) return next(r, w);
    // A browser opening the dashboard is sent to log in instead of seeing a bare 401.
    if (page) return platform::http::Redirect(r, w, "/login", 303);
    middleware::RefuseStranger(w);
  };
}

}  // namespace app
