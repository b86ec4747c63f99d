/*
 * Requests are mapped to handlers through a flat list of routes, scanned in the order they were
 * registered. Handle checks a pattern and appends it. Serve first compares the escaped path with
 * its cleaned form and redirects on a difference, so match is reached with clean escaped paths
 * alone. match then compares the decoded path in tiers: the request's own method, GET for HEAD, no
 * method, and "/" last. PathSegment does the splitting both when wildcards are spotted at
 * registration and when they are fitted to a path.
 */
#include "platform/http/router.h"

#include <algorithm>

#include "platform/http/reply.h"

namespace platform::http {
namespace {

// Lexical clean of an absolute path, as for a file path.
std::string cleanAbsolute(std::string_view p) {
  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < p.size()) {
    while (i < p.size() && p[i] == '/') ++i;
    size_t j = i;
    while (j < p.size() && p[j] != '/') ++j;
    const std::string_view seg = p.substr(i, j - i);
    if (seg.empty() || seg == ".") {
      // skip
    } else if (seg == "..") {
      // A ".." at the root has nothing to remove and is dropped: "/../a" gives "/a", "/a/../b"
      // gives "/b".
      if (!parts.empty()) parts.pop_back();
    } else {
      parts.push_back(seg);
    }
    i = j;
  }
  std::string out;
  for (auto seg : parts) {
    out += '/';
    out += seg;
  }
  return out.empty() ? "/" : out;
}

// The length test keeps "{}" a literal segment, as it holds no name.
bool isWildcard(std::string_view segment) {
  return segment.size() > 2 && segment.front() == '{' && segment.back() == '}';
}

// Whether `path` fits `pattern` segment by segment, "{name}" taking any one
// non-empty segment.
bool fitsPattern(std::string_view pattern, std::string_view path) {
  for (size_t i = 0;; ++i) {
    const std::string_view want = PathSegment(pattern, i);
    const std::string_view have = PathSegment(path, i);
    // Both must run out together: "/trade/{id}" fits "/trade/12" but neither "/trade" nor
    // "/trade/12/x".
    if (want.empty() || have.empty()) return want.empty() && have.empty();
    if (!isWildcard(want) && want != have) return false;
  }
}

}  // namespace

std::string_view PathSegment(std::string_view path, size_t index) {
  size_t start = 0;
  for (size_t i = 0;; ++i) {
    while (start < path.size() && path[start] == '/') ++start;
    // An empty view doubles as the end mark for loops over segments, as a real segment holds at
    // least one character.
    if (start >= path.size()) return {};
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    if (i == index) return path.substr(start, end - start);
    start = end;
  }
}

std::string CleanPath(std::string_view path) {
  if (path.empty()) return "/";
  std::string p(path);
  if (p.front() != '/') p.insert(p.begin(), '/');
  std::string np = cleanAbsolute(p);
  // cleanAbsolute drops the trailing slash, so it is put back, except on the root: "/a//b/" gives
  // "/a/b/", "/a/../" gives "/".
  if (p.back() == '/' && np != "/") np += '/';
  return np;
}

Status Router::Handle(std::string_view pattern, Handler handler) {
  Route route;
  const auto space = pattern.find(' ');
  if (space == std::string_view::npos) {
    route.path = std::string(pattern);
  } else {
    route.method = std::string(pattern.substr(0, space));
    route.path = std::string(pattern.substr(space + 1));
  }
  if (route.path.empty() || route.path.front() != '/') {
    return Fail("invalid pattern \"" + std::string(pattern) + "\"");
  }
  for (const auto& r : routes_) {
    // Compared as text, so "/trade/{id}" and "/trade/{key}" are both accepted; for the same method
    // the one registered earlier wins.
    if (r.method == route.method && r.path == route.path) {
      return Fail("pattern \"" + std::string(pattern) + "\" is already registered");
    }
  }
  for (size_t i = 0; !PathSegment(route.path, i).empty(); ++i) {
    if (isWildcard(PathSegment(route.path, i))) route.wildcard = true;
  }
  route.handler = std::move(handler);
  routes_.push_back(std::move(route));
  return {};
}

// The result points into routes_, so a later Handle call can invalidate it.
const Router::Route* Router::match(const Request& r) const {
  // An escaped slash inside a segment is not a separator, so such a path
  // names no exact route.
  const bool plainPath = r.rawPath.find("%2F") == std::string::npos &&
                         r.rawPath.find("%2f") == std::string::npos;
  auto exact = [&](const Route& route) {
    if (route.path == "/") return false;  // the catch-all comes last
    return plainPath && !route.wildcard && route.path == r.path;
  };
  auto fits = [&](const Route& route) {
    return plainPath && route.wildcard && fitsPattern(route.path, r.path);
  };
  // A path that an exact route names is never taken by a pattern, whatever
  // the method: a method that no route of that path takes goes to "/".
  const bool named = std::any_of(routes_.begin(), routes_.end(), exact);
  auto first = [&](auto&& methodFits) -> const Route* {
    for (const auto& route : routes_) {
      if (methodFits(route) && (named ? exact(route) : fits(route))) return &route;
    }
    return nullptr;
  };
  // Routes without a method wait for a later tier, so "GET /a" wins over "/a" even when registered
  // after it.
  if (auto* route = first([&](const Route& x) { return !x.method.empty() && x.method == r.method; })) {
    return route;
  }
  if (r.method == "HEAD") {
    if (auto* route = first([](const Route& x) { return x.method == "GET"; })) return route;
  }
  if (auto* route = first([](const Route& x) { return x.method.empty(); })) return route;
  for (const auto& route : routes_) {
    if (route.path == "/" && (route.method.empty() || route.method == r.method ||
                              (r.method == "HEAD" && route.method == "GET"))) {
      return &route;
    }
  }
  return nullptr;
}

void Router::Serve(const Request& r, Response& w) const {
  const std::string cleaned = CleanPath(r.rawPath);
  if (cleaned != r.rawPath) {
    // The cleaned path is still escaped and can go into the target as it is. Cleaning it again
    // changes nothing, so the redirect does not repeat.
    std::string target = cleaned;
    if (!r.rawQuery.empty()) target += "?" + r.rawQuery;
    Redirect(r, w, target, 301);
    return;
  }
  if (const Route* route = match(r)) {
    route->handler(r, w);
    return;
  }
  Error(w, "404 page not found", 404);
}

}  // namespace platform::http
