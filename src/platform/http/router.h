// The route table: patterns of a path alone ("/health", every method) or a
// method, a space and a path ("POST /trade/add"). A path segment written
// "{name}" ("DELETE /trade/{id}") matches any one non-empty segment; the
// handler reads it with PathSegment. "/" takes every request
// that no other pattern takes, so the router never answers 404 or 405.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "platform/http/message.h"

namespace platform::http {

// Cleans a URL path: "" becomes "/", "." and ".." segments are resolved,
// runs of "/" collapse, a trailing "/" stays.
std::string CleanPath(std::string_view path);

// Segment `index` (from 0) of a cleaned path: "/trade/12" has "trade" and
// "12". Empty when there is no such segment.
std::string_view PathSegment(std::string_view path, size_t index);

class Router {
 public:
  // Registers one route. Fails on a malformed or duplicate pattern.
  [[nodiscard]] Status Handle(std::string_view pattern, Handler handler);

  // Serves one request: a 301 to the cleaned path when cleaning changes it,
  // else the first match of (method and path), (GET for a HEAD request),
  // (path alone), ("/"). An exact path wins over a pattern with "{name}"
  // segments whatever the method: when some route names the path, only
  // those routes are tried before "/".
  void Serve(const Request& r, Response& w) const;

  size_t size() const { return routes_.size(); }

 private:
  struct Route {
    std::string method;  // empty: every method
    std::string path;
    bool wildcard = false;  // the path has "{name}" segments
    Handler handler;
  };
  const Route* match(const Request& r) const;

  std::vector<Route> routes_;
};

}  // namespace platform::http
