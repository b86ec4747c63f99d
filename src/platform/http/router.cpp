#include "platform/http/router.h"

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

}  // namespace

std::string CleanPath(std::string_view path) {
  if (path.empty()) return "/";
  std::string p(path);
  if (p.front() != '/') p.insert(p.begin(), '/');
  std::string np = cleanAbsolute(p);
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
    if (r.method == route.method && r.path == route.path) {
      return Fail("pattern \"" + std::string(pattern) + "\" is already registered");
    }
  }
  route.handler = std::move(handler);
  routes_.push_back(std::move(route));
  return {};
}

const Router::Route* Router::match(const Request& r) const {
  // An escaped slash inside a segment is not a separator, so such a path
  // names no exact route.
  const bool plainPath = r.rawPath.find("%2F") == std::string::npos &&
                         r.rawPath.find("%2f") == std::string::npos;
  auto pathMatches = [&](const Route& route) {
    if (route.path == "/") return false;  // the catch-all comes last
    return plainPath && route.path == r.path;
  };
  for (const auto& route : routes_) {
    if (!route.method.empty() && route.method == r.method && pathMatches(route)) return &route;
  }
  if (r.method == "HEAD") {
    for (const auto& route : routes_) {
      if (route.method == "GET" && pathMatches(route)) return &route;
    }
  }
  for (const auto& route : routes_) {
    if (route.method.empty() && pathMatches(route)) return &route;
  }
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
