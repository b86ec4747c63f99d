// The request and reply that handlers see. Handlers never touch a socket:
// they read a Request and fill a Response; the server frames both.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::http {

// Header fields in the order they were added. Names compare without regard
// to letter case.
class Headers {
 public:
  // The first value of `name`, if any.
  std::optional<std::string_view> Get(std::string_view name) const;
  // Every value of `name`, in order.
  std::vector<std::string_view> Values(std::string_view name) const;
  bool Has(std::string_view name) const { return Get(name).has_value(); }
  // Replaces every earlier value of `name` with one value.
  void Set(std::string_view name, std::string_view value);
  // Adds one more value (for "Set-Cookie", for instance).
  void Add(std::string_view name, std::string_view value);
  void Erase(std::string_view name);

  const std::vector<std::pair<std::string, std::string>>& All() const { return fields_; }

 private:
  std::vector<std::pair<std::string, std::string>> fields_;
};

struct Request {
  std::string method;    // as sent, case kept
  std::string target;    // the request-target as sent
  std::string rawPath;   // escaped path part of the target ("/a%20b")
  std::string path;      // decoded path ("/a b")
  std::string rawQuery;  // after "?", without it; empty when none
  bool hasQuery = false; // the target held a "?"
  Headers headers;
  std::string body;
  std::string remoteAddr;
};

// A reply under construction. A status of 0 means that none was chosen yet;
// the server then sends 200.
struct Response {
  int status = 0;
  Headers headers;
  std::string body;

  // Chooses the status once, like a first header write; later calls are ignored.
  void WriteHeader(int code) {
    if (status == 0) status = code;
  }
  void Write(std::string_view bytes) {
    if (status == 0) status = 200;
    body.append(bytes);
  }
};

using Handler = std::function<void(const Request&, Response&)>;

// The reason phrase of a status ("Moved Permanently" for 301), the one the
// status line carries; empty for a status without one.
std::string_view ReasonPhrase(int status);

}  // namespace platform::http
