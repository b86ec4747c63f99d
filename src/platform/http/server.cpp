#include "platform/http/server.h"

#include <malloc.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <chrono>
#include <ctime>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "platform/http/beast_request.h"
#include "platform/http/target.h"

namespace platform::http {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;

// "Sun, 20 Dec 2026 03:04:05 GMT", computed at most once a second per thread.
const std::string& httpDate() {
  thread_local std::time_t cachedSecond = 0;
  thread_local std::string cached;
  const std::time_t now = std::time(nullptr);
  if (now != cachedSecond) {
    std::tm tm{};
    gmtime_r(&now, &tm);
    char buf[40];
    std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
    cached = buf;
    cachedSecond = now;
  }
  return cached;
}

// Replies that set no type get one from their first bytes: text when the
// bytes hold no control characters other than white space, else binary.
std::string_view detectContentType(std::string_view body) {
  const size_t n = std::min<size_t>(body.size(), 512);
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = body[i];
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != 0x1b) {
      return "application/octet-stream";
    }
  }
  return "text/plain; charset=utf-8";
}

std::string endpointText(const tcp::endpoint& ep) {
  const auto addr = ep.address();
  std::string host = addr.to_string();
  if (addr.is_v6()) host = "[" + host + "]";
  return host + ":" + std::to_string(ep.port());
}

// Recent handler times per method and path, kept in a fixed table of
// moving averages (paths that share a slot share an average). A handler
// that has lately taken more than 10 ms is run on the shared pool, so that
// the other connections of its event loop do not wait behind it; quicker
// ones run in place and skip the two thread hand-offs.
class HandlerTimes {
 public:
  bool Slow(std::string_view method, std::string_view path) const {
    return slot(method, path).load(std::memory_order_relaxed) > kSlowNanos;
  }
  void Record(std::string_view method, std::string_view path, int64_t nanos) {
    auto& average = slot(method, path);
    const int64_t old = average.load(std::memory_order_relaxed);
    average.store(old + (nanos - old) / 4, std::memory_order_relaxed);
  }

 private:
  static constexpr int64_t kSlowNanos = 10'000'000;
  std::atomic<int64_t>& slot(std::string_view method, std::string_view path) const {
    const size_t h = std::hash<std::string_view>{}(path) * 31 + std::hash<std::string_view>{}(method);
    return slots_[h % slots_.size()];
  }
  mutable std::array<std::atomic<int64_t>, 1024> slots_{};
};

int64_t nanosSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
      .count();
}

// What a connection shares with all others.
struct Shared {
  const Handler& handler;
  const ServerOptions& options;
  asio::thread_pool& pool;  // for handlers that have been slow
  HandlerTimes times;
};

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, Shared& shared)
      : stream_(std::move(socket)), shared_(shared), handler_(shared.handler), options_(shared.options) {
    beast::error_code ec;
    const auto ep = stream_.socket().remote_endpoint(ec);
    if (!ec) remote_ = endpointText(ep);
  }

  void Start() {
    asio::dispatch(stream_.get_executor(),
                   [self = shared_from_this()] { self->waitForRequest(); });
  }

 private:
  // Between requests the connection may sit idle for idleTimeout; once the
  // first byte arrives the whole request must come within readTimeout.
  void waitForRequest() {
    if (buffer_.size() > 0) return readHeader();
    stream_.expires_after(options_.idleTimeout);
    stream_.async_read_some(buffer_.prepare(8192),
                            [self = shared_from_this()](beast::error_code ec, size_t n) {
                              if (ec) return self->close();
                              self->buffer_.commit(n);
                              self->readHeader();
                            });
  }

  void readHeader() {
    parser_.emplace();
    parser_->header_limit(static_cast<uint32_t>(options_.headerLimit));
    parser_->body_limit(options_.bodyLimit);
    // Most requests arrive whole in one read: parse them from the buffer
    // and skip the asynchronous read. Whatever is missing is read below,
    // from where this parse stopped.
    beast::error_code ec;
    parser_->eager(true);
    buffer_.consume(parser_->put(buffer_.data(), ec));
    parser_->eager(false);
    if (ec && ec != bhttp::error::need_more) return fail(ec);
    if (parser_->is_done()) return onRequest();
    stream_.expires_after(options_.readTimeout);
    bhttp::async_read_header(stream_, buffer_, *parser_,
                             [self = shared_from_this()](beast::error_code ec, size_t) {
                               self->onHeader(ec);
                             });
  }

  void onHeader(beast::error_code ec) {
    if (ec) return fail(ec);
    const auto& req = parser_->get();
    const auto expect = req[bhttp::field::expect];
    if (!parser_->is_done() && beast::iequals(expect, "100-continue") &&
        req.version() >= 11) {
      static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      asio::async_write(stream_, asio::buffer(kContinue.data(), kContinue.size()),
                        [self = shared_from_this()](beast::error_code ec2, size_t) {
                          if (ec2) return self->close();
                          self->readBody();
                        });
      return;
    }
    readBody();
  }

  void readBody() {
    if (parser_->is_done()) return onRequest();
    bhttp::async_read(stream_, buffer_, *parser_,
                      [self = shared_from_this()](beast::error_code ec, size_t) {
                        if (ec) return self->fail(ec);
                        self->onRequest();
                      });
  }

  void onRequest() {
    auto beastReq = parser_->release();
    parser_.reset();
    const bool keepAlive = beastReq.keep_alive();
    const bool isHead = beastReq.method() == bhttp::verb::head;

    const unsigned version = beastReq.version();
    Response out;
    if (beastReq.target() == "*") {
      // The server-wide OPTIONS is answered here, below every handler.
      if (beastReq.method_string() != "OPTIONS") return sendError(400, "400 Bad Request");
      out.status = 200;
    } else {
      auto req = BuildRequest(ToRawRequest(std::move(beastReq)), remote_);
      if (!req) return sendError(400, "400 Bad Request: " + req.error().text);
      if (shared_.times.Slow(req->method, req->path)) {
        return handOff(std::move(*req), isHead, version, keepAlive);
      }
      if (!runHandler(*req, out)) return sendError(500, "500 Internal Server Error");
    }
    buildResponse(out, isHead, version, keepAlive);
  }

  // A handler that throws (out of memory, say) costs its own request only,
  // never the thread or the process: false then.
  bool runHandler(const Request& req, Response& out) {
    const auto start = std::chrono::steady_clock::now();
    bool ok = true;
    try {
      handler_(req, out);
    } catch (const std::exception&) {
      ok = false;
    }
    shared_.times.Record(req.method, req.path, nanosSince(start));
    return ok;
  }

  // Runs the handler on the pool and the rest back on this connection's
  // own loop. Nothing else touches the connection meanwhile: it reads its
  // next request only after this reply.
  void handOff(Request req, bool isHead, unsigned version, bool keepAlive) {
    struct Job {
      Request req;
      Response out;
    };
    auto job = std::make_shared<Job>(Job{std::move(req), Response{}});
    asio::post(shared_.pool, [self = shared_from_this(), job, isHead, version, keepAlive] {
      const bool ok = self->runHandler(job->req, job->out);
      asio::post(self->stream_.get_executor(), [self, job, ok, isHead, version, keepAlive] {
        if (!ok) return self->sendError(500, "500 Internal Server Error");
        self->buildResponse(job->out, isHead, version, keepAlive);
      });
    });
  }

  // The reply head as Beast would frame it: status line, the handler's
  // fields in order (values trimmed of blanks), then Date, Content-Length
  // and the Connection field the keep-alive choice calls for.
  void buildResponse(Response& out, bool isHead, unsigned version, bool keepAlive) {
    const int status = out.status == 0 ? 200 : out.status;
    if (status < 0 || status > 999) return sendError(500, "500 Internal Server Error");
    const bool bodyless = status == 204 || status == 304 || (status >= 100 && status < 200);
    if (!bodyless && !out.body.empty() && !out.headers.Has("Content-Type")) {
      out.headers.Set("Content-Type", detectContentType(out.body));
    }
    out.headers.Erase("Content-Length");
    out.headers.Erase("Transfer-Encoding");
    out.headers.Erase("Connection");
    head_.clear();
    appendStatusLine(version, status);
    bool hasDate = false;
    for (const auto& [name, value] : out.headers.All()) {
      appendField(name, trimBlanks(value));
      hasDate = hasDate || beast::iequals(name, "Date");
    }
    if (!hasDate) appendField("Date", httpDate());
    if (!bodyless) {
      char digits[24];
      const auto end = std::to_chars(digits, digits + sizeof digits, out.body.size()).ptr;
      appendField("Content-Length", std::string_view(digits, static_cast<size_t>(end - digits)));
      if (!isHead) body_ = std::move(out.body);
    }
    if (version >= 11 && !keepAlive) appendField("Connection", "close");
    if (version < 11 && keepAlive) appendField("Connection", "keep-alive");
    head_ += "\r\n";
    write(keepAlive);
  }

  void appendStatusLine(unsigned version, int status) {
    const char line[] = {'H', 'T', 'T', 'P', '/', static_cast<char>('0' + version / 10), '.',
                         static_cast<char>('0' + version % 10), ' ',
                         static_cast<char>('0' + status / 100),
                         static_cast<char>('0' + (status / 10) % 10),
                         static_cast<char>('0' + status % 10), ' '};
    head_.append(line, sizeof line);
    head_ += bhttp::obsolete_reason(static_cast<bhttp::status>(status));
    head_ += "\r\n";
  }

  void appendField(std::string_view name, std::string_view value) {
    head_ += name;
    head_ += ": ";
    head_ += value;
    head_ += "\r\n";
  }

  static std::string_view trimBlanks(std::string_view v) {
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
    return v;
  }

  // Head and body go out in one gathered write.
  void write(bool keepAlive) {
    stream_.expires_after(options_.writeTimeout);
    const std::array<asio::const_buffer, 2> buffers{asio::buffer(head_), asio::buffer(body_)};
    asio::async_write(stream_, buffers,
                      [self = shared_from_this(), keepAlive](beast::error_code ec, size_t) {
                        if (ec || !keepAlive) return self->close();
                        std::string().swap(self->body_);  // a big body's memory goes now
                        self->waitForRequest();
                      });
  }

  // A reply the connection cannot go on after.
  void sendError(int status, const std::string& text) {
    Response out;
    out.status = status;
    out.headers.Set("Content-Type", "text/plain; charset=utf-8");
    out.body = text;
    body_.clear();
    buildResponse(out, false, 11, false);
  }

  void fail(beast::error_code ec) {
    if (ec == bhttp::error::header_limit) {
      return sendError(431, "431 Request Header Fields Too Large");
    }
    if (ec == bhttp::error::body_limit) return sendError(413, "413 Request Entity Too Large");
    if (ec == bhttp::error::end_of_stream || ec == beast::error::timeout ||
        ec == asio::error::operation_aborted || ec == asio::error::eof ||
        ec == bhttp::error::partial_message || ec.category() == asio::error::get_system_category()) {
      return close();
    }
    sendError(400, "400 Bad Request");
  }

  void close() {
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    stream_.close();
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<bhttp::request_parser<bhttp::string_body>> parser_;
  std::string head_;
  std::string body_;
  Shared& shared_;
  const Handler& handler_;
  const ServerOptions& options_;
  std::string remote_;
};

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
      socket.set_option(tcp::no_delay(true), ignored);
      std::make_shared<Session>(std::move(socket), shared_)->Start();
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

  const int threads = options.threads > 0
                          ? options.threads
                          : std::max(16, 2 * static_cast<int>(std::thread::hardware_concurrency()));
  // Replies of a few hundred kilobytes are built and freed all the time.
  // glibc would hand the freed memory back to the system after each one
  // (its default thresholds are 128 KiB) and fault it in again for the next
  // reply; with fixed thresholds the threads' heaps keep it for reuse.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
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

  onListening(endpointText(acceptor->local_endpoint()));

  // As many as there are cores: what runs there is mostly database work.
  asio::thread_pool pool(std::max<size_t>(4, std::thread::hardware_concurrency()));
  Shared shared{handler, options, pool, {}};
  auto listener = std::make_shared<Listener>(contexts, std::move(*acceptor), shared);
  listener->Accept();

  // Loops without a connection yet must not return; the listener stops
  // them all when accepting fails.
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> keep;
  for (auto& c : contexts) keep.push_back(asio::make_work_guard(*c));
  std::vector<std::thread> loops;
  loops.reserve(static_cast<size_t>(threads - 1));
  for (int i = 1; i < threads; ++i) loops.emplace_back([&c = *contexts[i]] { c.run(); });
  ioc.run();
  for (auto& t : loops) t.join();
  pool.stop();
  pool.join();
  return Fail(prefix + listener->failure.value_or("server stopped"));
}

}  // namespace platform::http
