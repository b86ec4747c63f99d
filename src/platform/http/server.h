// The HTTP/1.1 server: accepts connections, frames requests and replies,
// and hands each request to one Handler. The handler never sees a socket.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

#include "platform/error.h"
#include "platform/http/message.h"

namespace platform::http {

struct ServerOptions {
  std::string address;  // "host:port"; an empty host means all interfaces
  // Limits below the handlers, so idle or slow clients cannot pin the server.
  std::chrono::seconds readTimeout{30};   // whole request head and body
  std::chrono::seconds idleTimeout{120};  // keep-alive wait for the next request
  std::chrono::seconds writeTimeout{30};
  std::size_t headerLimit = 1 << 20;       // 1 MiB of request head
  std::size_t bodyLimit = 32u << 20;       // 32 MiB of request body
  int threads = 0;                         // 0: chosen from the core count
};

// Splits "host:port" the way the listen address is written: the last colon
// separates them, a bracketed host may hold colons. Fails on a malformed text.
struct HostPort {
  std::string host;
  std::string port;
};
[[nodiscard]] Result<HostPort> SplitHostPort(std::string_view address);

// Opens the listener and serves until it fails; returns only with the
// failure (port in use, unknown host, malformed port). `onListening` runs
// once the socket listens, with the bound address ("127.0.0.1:9090").
[[nodiscard]] Status Serve(const ServerOptions& options, Handler handler,
                           const std::function<void(const std::string&)>& onListening);

}  // namespace platform::http
