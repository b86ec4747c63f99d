#include "platform/http/server.h"

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio.hpp>
#include <boost/beast/core/error.hpp>

#include "platform/cpus/cpus.h"
#include "platform/http/connection.h"

namespace platform::http {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

// The client's address as counted for its limit: an IPv4 client reached
// through an IPv6 socket counts as itself.
std::string clientAddress(const asio::ip::address& a) {
  if (a.is_v6() && a.to_v6().is_v4_mapped()) {
    return asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6()).to_string();
  }
  return a.to_string();
}

// Accepts on the first context and hands each connection to the next
// context in turn; a connection then lives on that one thread.
class Listener : public std::enable_shared_from_this<Listener> {
 public:
  Listener(std::vector<std::unique_ptr<asio::io_context>>& contexts, tcp::acceptor acceptor,
           Shared& shared)
      : contexts_(contexts), acceptor_(std::move(acceptor)), retry_(*contexts.front()),
        shared_(shared) {}

  void Accept() {
    auto& target = *contexts_[next_];
    next_ = (next_ + 1) % contexts_.size();
    acceptor_.async_accept(target,
                           [self = shared_from_this()](beast::error_code ec, tcp::socket s) {
                             self->onAccept(ec, std::move(s));
                           });
  }

  std::optional<std::string> failure;

 private:
  void onAccept(beast::error_code ec, tcp::socket socket) {
    if (!ec) {
      beast::error_code ignored;
      const auto peer = socket.remote_endpoint(ignored);
      Limits::Ticket ticket;
      if (ignored || !shared_.limits->Admit(clientAddress(peer.address()), ticket)) {
        // Over the limits: closed at once, before it costs anything more.
        socket.close(ignored);
        return Accept();
      }
      socket.set_option(tcp::no_delay(true), ignored);
      StartConnection(std::move(socket), shared_, std::move(ticket));
      return Accept();
    }
    // Running out of descriptors is temporary: wait a little and go on.
    if (ec == asio::error::no_descriptors || ec == asio::error::no_buffer_space ||
        ec == asio::error::connection_aborted || ec == asio::error::no_memory) {
      retry_.expires_after(std::chrono::milliseconds(50));
      retry_.async_wait([self = shared_from_this()](beast::error_code) { self->Accept(); });
      return;
    }
    failure = "accept: " + ec.message();
    for (auto& ioc : contexts_) ioc->stop();
  }

  std::vector<std::unique_ptr<asio::io_context>>& contexts_;
  tcp::acceptor acceptor_;
  asio::steady_timer retry_;
  Shared& shared_;
  size_t next_ = 0;
};

}  // namespace

ThreadPlan PlanThreads(int requested) {
  ThreadPlan plan;
  plan.requested = requested > 0;
  plan.cpus = plan.requested ? requested : platform::cpus::Usable();
  // Measured on the benchmark: a loop now and then waits for a moment (the
  // database's file locks, a log write), and half a loop more per CPU keeps
  // the CPUs busy meanwhile; twice as many loops as CPUs was no faster and
  // stretched the slowest replies.
  plan.loops = plan.cpus + plan.cpus / 2;
  plan.pool = std::max(4, 2 * plan.cpus);
  return plan;
}

std::string DescribeThreads(const ThreadPlan& plan) {
  std::string text = std::to_string(plan.loops) + (plan.loops == 1 ? " event loop" : " event loops") +
                     " and " + std::to_string(plan.pool) + " pool threads for ";
  if (plan.requested) return text + "-threads " + std::to_string(plan.cpus);
  return text + std::to_string(plan.cpus) + (plan.cpus == 1 ? " usable CPU" : " usable CPUs");
}

Result<HostPort> SplitHostPort(std::string_view address) {
  const std::string addr(address);
  auto bad = [&](std::string_view why) {
    return Fail("address " + addr + ": " + std::string(why));
  };
  HostPort hp;
  if (!address.empty() && address.front() == '[') {
    const auto close = address.find(']');
    if (close == std::string_view::npos) return bad("missing ']' in address");
    if (close + 1 >= address.size() || address[close + 1] != ':') return bad("missing port in address");
    hp.host = std::string(address.substr(1, close - 1));
    hp.port = std::string(address.substr(close + 2));
  } else {
    const auto colon = address.rfind(':');
    if (colon == std::string_view::npos) return bad("missing port in address");
    hp.host = std::string(address.substr(0, colon));
    if (hp.host.find(':') != std::string::npos) return bad("too many colons in address");
    hp.port = std::string(address.substr(colon + 1));
  }
  if (hp.host.find_first_of("[]") != std::string::npos || hp.port.find_first_of("[]") != std::string::npos) {
    return bad("unexpected bracket in address");
  }
  return hp;
}

Status Serve(const ServerOptions& options, Handler handler,
             const std::function<void(const std::string&)>& onListening) {
  const std::string prefix = "listen tcp " + options.address + ": ";
  auto hp = SplitHostPort(options.address);
  if (!hp) return Fail(prefix.substr(0, prefix.size() - 2) + ": " + hp.error().text);
  if (hp->port.empty()) hp->port = "0";
  // Ports are numbers; a name or a number beyond 65535 is refused up front
  // rather than left to the resolver, which may wrap it.
  if (hp->port.size() > 5 || hp->port.find_first_not_of("0123456789") != std::string::npos ||
      std::stoi(hp->port) > 65535) {
    return Fail(prefix + "invalid port " + hp->port);
  }

  const ThreadPlan plan = PlanThreads(0);
  const int threads = options.threads > 0 ? options.threads : plan.loops;
  const int poolThreads = options.poolThreads > 0 ? options.poolThreads : plan.pool;
  // Replies of a few hundred kilobytes are built and freed all the time.
  // glibc would hand the freed memory back to the system after each one
  // (its default thresholds are 128 KiB) and fault it in again for the next
  // reply; with fixed thresholds the threads' heaps keep it for reuse.
  // Blocks of megabytes (a long trade list and its JSON text) are mapped
  // on their own and go back at once: kept in each pool thread's heap they
  // added up to well over the memory the server needs.
  mallopt(M_MMAP_THRESHOLD, 4 << 20);
  mallopt(M_TRIM_THRESHOLD, 16 << 20);

  // One event loop per thread: a connection's reads, quick handlers and
  // writes all run on the thread that owns it, so no two threads contend
  // for one loop. Handlers that have been slow run on the pool below.
  std::vector<std::unique_ptr<asio::io_context>> contexts;
  for (int i = 0; i < threads; ++i) contexts.push_back(std::make_unique<asio::io_context>(1));
  asio::io_context& ioc = *contexts.front();

  std::vector<tcp::endpoint> candidates;
  beast::error_code ec;
  tcp::resolver resolver(ioc);
  if (hp->host.empty()) {
    auto results = resolver.resolve("::", hp->port, tcp::resolver::passive, ec);
    if (!ec) {
      for (const auto& r : results) candidates.push_back(r.endpoint());
    }
    auto results4 = resolver.resolve("0.0.0.0", hp->port, tcp::resolver::passive, ec);
    if (ec) return Fail(prefix + ec.message());
    for (const auto& r : results4) candidates.push_back(r.endpoint());
  } else {
    auto results = resolver.resolve(hp->host, hp->port, tcp::resolver::passive, ec);
    if (ec) return Fail(prefix + "lookup " + hp->host + ": " + ec.message());
    for (const auto& r : results) candidates.push_back(r.endpoint());
  }

  std::optional<tcp::acceptor> acceptor;
  std::string lastError = "no address to listen on";
  for (const auto& ep : candidates) {
    tcp::acceptor a(ioc);
    beast::error_code aec;
    a.open(ep.protocol(), aec);
    if (!aec && ep.address().is_v6() && hp->host.empty()) {
      a.set_option(asio::ip::v6_only(false), aec);  // one socket for both families
    }
    if (!aec) a.set_option(asio::socket_base::reuse_address(true), aec);
    if (!aec) a.bind(ep, aec);
    if (!aec) a.listen(asio::socket_base::max_listen_connections, aec);
    if (aec) {
      lastError = "bind: " + aec.message();
      continue;
    }
    acceptor.emplace(std::move(a));
    break;
  }
  if (!acceptor) return Fail(prefix + lastError);

  // Each connection is a descriptor: allow as many as the hard limit does,
  // so the connection bound, not the descriptor limit, is what turns clients away.
  if (struct rlimit files{}; ::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    (void)::setrlimit(RLIMIT_NOFILE, &files);
  }

  const std::string bound = EndpointText(acceptor->local_endpoint());
  asio::thread_pool pool(static_cast<size_t>(poolThreads));
  const uint64_t perAddress =
      options.bodyBytesPerAddress > 0
          ? options.bodyBytesPerAddress
          : std::max<uint64_t>(options.bodyBytesInFlight / 4, options.headerLimit + options.bodyLimit);
  Shared shared{handler, options, pool, {},
                std::make_shared<Limits>(options.connectionsPerAddress, options.connections,
                                         options.bodyBytesInFlight, perAddress)};
  auto listener = std::make_shared<Listener>(contexts, std::move(*acceptor), shared);
  listener->Accept();

  // Loops without a connection yet must not return; the listener stops
  // them all when accepting fails.
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> keep;
  for (auto& c : contexts) keep.push_back(asio::make_work_guard(*c));
  std::vector<std::thread> loops;
  loops.reserve(static_cast<size_t>(threads - 1));
  for (int i = 1; i < threads; ++i) loops.emplace_back([&c = *contexts[i]] { c.run(); });
  // Said only once every loop and pool thread exists, so whoever waits for
  // this line finds the server whole.
  onListening(bound);
  ioc.run();
  for (auto& t : loops) t.join();
  pool.stop();
  pool.join();
  return Fail(prefix + listener->failure.value_or("server stopped"));
}

}  // namespace platform::http
