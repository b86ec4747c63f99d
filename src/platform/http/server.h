// The HTTP/1.1 server: accepts connections, frames requests and replies,
// and hands each request to one Handler. The handler never sees a socket.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/error.h"
#include "platform/http/forwarded.h"
#include "platform/http/message.h"

namespace platform::http {

struct ServerOptions {
  std::string address;  // "host:port"; an empty host means all interfaces
  // Limits below the handlers, so idle or slow clients cannot pin the server.
  std::chrono::seconds headTimeout{10};   // request head, from the connection's start or the request's first byte
  std::chrono::seconds readTimeout{30};   // whole request head and body
  std::chrono::seconds idleTimeout{120};  // keep-alive wait for the next request
  std::chrono::seconds writeTimeout{30};
  std::size_t headerLimit = 1 << 20;       // 1 MiB of request head
  std::size_t bodyLimit = 32u << 20;       // 32 MiB of request body
  // Further connections from one address are closed at once; past the
  // bound for all, the connection idle the longest is closed to make room.
  // A request whose head or body would take the bytes buffered for all
  // connections, or for its address, past their bound is answered 503.
  std::size_t connectionsPerAddress = 256;
  std::size_t connections = 4096;
  std::uint64_t bodyBytesInFlight = 256u << 20;  // 256 MiB
  // 0: a quarter of bodyBytesInFlight, but at least one request of the
  // largest size.
  std::uint64_t bodyBytesPerAddress = 0;
  // Peers whose "X-Forwarded-For" / "Forwarded" names the client: a
  // request from one of them carries that client's address in remoteAddr.
  ProxyList trustedProxies;
  int threads = 0;                         // event loops; 0: PlanThreads(0)
  int poolThreads = 0;                     // handler pool; 0: PlanThreads(0)
};

// How many threads serve: one and a half event loops per usable CPU (at
// least 1), and a handler pool of twice the CPUs (at least 4), since what
// runs there mostly waits on the database. `requested` > 0 (the -threads
// option) stands for the CPU count.
struct ThreadPlan {
  int loops = 1;
  int pool = 4;
  int cpus = 1;            // what the figures were chosen from
  bool requested = false;  // cpus came from the option, not the CPU set
};
ThreadPlan PlanThreads(int requested);
// "4 event loops and 8 pool threads for 4 usable CPUs", or "... for
// -threads 4" when the figure was given.
std::string DescribeThreads(const ThreadPlan& plan);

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
