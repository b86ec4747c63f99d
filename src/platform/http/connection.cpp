#include "platform/http/connection.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include <malloc.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "platform/http/growing_body.h"
#include "platform/http/reply_head.h"
#include "platform/http/request_reader.h"
#include "platform/log/log.h"
#include "platform/nowait/nowait.h"

namespace platform::http {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;

// A small state machine of paired steps, kept alive by the callbacks that
// hold it: wait, read the head, read the body, run the handler, write.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, Shared& shared, Limits::Ticket ticket)
      : stream_(std::move(socket)), shared_(shared), handler_(shared.handler), options_(shared.options),
        ticket_(std::move(ticket)), reserved_(*shared.limits, ticket_.Address()),
        started_(std::chrono::steady_clock::now()) {
    beast::error_code ec;
    const auto ep = stream_.socket().remote_endpoint(ec);
    if (!ec) remote_ = EndpointText(ep);
    peerKey_ = ticket_.Address();
  }

  ~Session() { markBusy(); }

  void Start() {
    asio::dispatch(stream_.get_executor(),
                   [self = shared_from_this()] { self->waitForRequest(); });
  }

 private:
  // Bytes a connection may buffer before they count against the bounds for
  // all: a small request always fits, so a full budget does not lock the
  // owner out, and 4,096 connections hold at most 64 MiB of them.
  static constexpr uint64_t kFreeBytes = 16 << 10;
  static constexpr size_t kReadSize = 16 << 10;
  // A pool handler this long has built and dropped large folds.
  static constexpr std::chrono::milliseconds kHeavyHandler{20};

  // A new connection must send a whole request head within headTimeout.
  // Between requests it may then sit idle for idleTimeout; once the first
  // byte of a request arrives, its head must come within headTimeout and
  // the whole request within readTimeout.
  void waitForRequest() {
    markIdle();
    if (buffer_.size() > 0) return readHeader();
    if (first_) {
      stream_.expires_at(started_ + options_.headTimeout);
    } else {
      stream_.expires_after(options_.idleTimeout);
    }
    stream_.async_read_some(buffer_.prepare(8192),
                            [self = shared_from_this()](beast::error_code ec, size_t n) {
                              if (ec) return self->close();
                              self->buffer_.commit(n);
                              self->readHeader();
                            });
  }

  void readHeader() {
    if (!first_) started_ = std::chrono::steady_clock::now();
    first_ = false;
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
    if (parser_->is_done()) {
      markBusy();
      return onRequest();
    }
    if (parser_->is_header_done()) return onHeader();
    stream_.expires_at(started_ + std::min(options_.headTimeout, options_.readTimeout));
    readMoreHeader();
  }

  // Piece by piece, so that the head is counted as it grows.
  void readMoreHeader() {
    if (!countHeld()) return sendError(503, std::string(kTooMuchBody));
    stream_.async_read_some(buffer_.prepare(kReadSize),
                            [self = shared_from_this()](beast::error_code ec, size_t n) {
                              if (ec) return self->fail(ec);
                              self->buffer_.commit(n);
                              beast::error_code pec;
                              self->buffer_.consume(self->parser_->put(self->buffer_.data(), pec));
                              if (pec && pec != bhttp::error::need_more) return self->fail(pec);
                              if (!self->parser_->is_header_done()) return self->readMoreHeader();
                              self->onHeader();
                            });
  }

  void onHeader() {
    markBusy();
    stream_.expires_at(started_ + options_.readTimeout);
    shareWithForwardedClient();
    if (!countHeld()) return sendError(503, std::string(kTooMuchBody));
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

  // Piece by piece, so that the body is counted as it grows.
  void readBody() {
    if (!countHeld()) return sendError(503, std::string(kTooMuchBody));
    if (parser_->is_done()) return onRequest();
    bhttp::async_read_some(stream_, buffer_, *parser_,
                           [self = shared_from_this()](beast::error_code ec, size_t) {
                             if (ec) return self->fail(ec);
                             self->readBody();
                           });
  }

  // Counts what this request holds in memory (the read buffer with its
  // head, and the body as far as it came; a declared length reserves
  // nothing) against the bounds for all connections and per address.
  bool countHeld() {
    uint64_t held = buffer_.capacity();
    if (parser_) held += parser_->get().body().capacity();
    const bool head = !parser_ || !parser_->is_header_done();
    return held <= kFreeBytes || reserved_.GrowTo(held - kFreeBytes, head);
  }

  // Behind a trusted proxy every client has the proxy's address: the body
  // counts against the share of the client the proxy names instead, so
  // that strangers behind it cannot use up the owner's share.
  void shareWithForwardedClient() {
    if (options_.trustedProxies.Empty()) return;
    Headers forwarded;
    for (const auto& field : parser_->get()) {
      const auto name = field.name_string();
      if (beast::iequals(name, "X-Forwarded-For") || beast::iequals(name, "Forwarded")) {
        forwarded.Add(name, field.value());
      }
    }
    if (auto client = ForwardedClient(forwarded, remote_, options_.trustedProxies)) {
      reserved_.MoveTo(PeerHost(*client));
    }
  }

  // Listed as idle, so that a full server may close it to make room.
  void markIdle() {
    if (idleMark_ != 0) return;
    std::weak_ptr<Session> weak = shared_from_this();
    auto executor = stream_.get_executor();
    idleMark_ = shared_.limits->Idle([weak, executor] {
      asio::post(executor, [weak] {
        if (auto self = weak.lock()) self->evicted();
      });
    });
  }

  void markBusy() {
    if (idleMark_ == 0) return;
    shared_.limits->Busy(idleMark_);
    idleMark_ = 0;
  }

  // Chosen to make room; it may have become busy meanwhile, and then stays.
  void evicted() {
    if (idleMark_ == 0) return;
    idleMark_ = 0;
    close();
  }

  static constexpr std::string_view kTooMuchBody =
      "503 Service Unavailable: the server holds too many request bodies right now, try again later";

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
      if (auto client = ForwardedClient(req->headers, req->remoteAddr, options_.trustedProxies)) {
        req->remoteAddr = std::move(*client);
      }
      if (shared_.times.Slow(req->method, req->path)) {
        return handOff(std::move(*req), isHead, version, keepAlive);
      }
      bool ok = false;
      bool again = false;
      bool heavy = false;
      {
        // Here a wait would hold up every connection of this loop: a
        // handler that meets a lock gives up, and runs again on the pool.
        platform::logging::HeldLines held;
        platform::nowait::Scope scope;
        const auto start = std::chrono::steady_clock::now();
        ok = runHandler(*req, out);
        heavy = std::chrono::steady_clock::now() - start >= kHeavyHandler;
        again = scope.RunAgain();
        if (again) held.Discard();
      }
      if (again) return handOff(std::move(*req), isHead, version, keepAlive);
      if (!ok) return sendError(500, "500 Internal Server Error");
      buildResponse(out, isHead, version, keepAlive);
      if (heavy) malloc_trim(0);  // as after a long handler on the pool
      return;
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
    shared_.times.Record(req.method, req.path, NanosSince(start));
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
      const auto start = std::chrono::steady_clock::now();
      const bool ok = self->runHandler(job->req, job->out);
      const bool heavy = std::chrono::steady_clock::now() - start >= kHeavyHandler;
      asio::post(self->stream_.get_executor(), [self, job, ok, isHead, version, keepAlive] {
        if (!ok) return self->sendError(500, "500 Internal Server Error");
        self->buildResponse(job->out, isHead, version, keepAlive);
      });
      // A long handler (a fold over every trade) leaves megabytes of small
      // blocks free in this thread's heap; each pool thread keeping its own
      // added up to several times what one such request needs. Given back
      // once the reply is on its way.
      if (heavy) malloc_trim(0);
    });
  }

  // Frames the reply into head_ and body_ and sends it.
  void buildResponse(Response& out, bool isHead, unsigned version, bool keepAlive) {
    reserved_.Reset();  // the request's body has been handled
    reserved_.MoveTo(peerKey_);
    if (!FrameReply(out, isHead, version, keepAlive, head_, body_)) {
      return sendError(500, "500 Internal Server Error");
    }
    write(keepAlive);
  }

  // Head and body go out in one gathered write.
  void write(bool keepAlive) {
    stream_.expires_after(options_.writeTimeout);
    const std::array<asio::const_buffer, 2> buffers{asio::buffer(head_), asio::buffer(body_)};
    asio::async_write(stream_, buffers,
                      [self = shared_from_this(), keepAlive](beast::error_code ec, size_t) {
                        if (ec) return self->close();
                        if (!keepAlive) return self->lingerClose();
                        std::string().swap(self->body_);  // a big body's memory goes now
                        // So does a big head's or body's read buffer.
                        if (self->buffer_.capacity() > kFreeBytes) self->buffer_.shrink_to_fit();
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

  // After a last reply, what the client still sends is read and dropped
  // for a moment: closing with unread bytes would reset the connection, and
  // the client could lose the reply before reading it.
  void lingerClose() {
    markBusy();
    ticket_ = Limits::Ticket();
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    buffer_.clear();
    buffer_.shrink_to_fit();
    stream_.expires_after(std::chrono::seconds(2));
    drain(0);
  }

  void drain(size_t dropped) {
    if (dropped > kDrainBytes) return close();
    stream_.async_read_some(buffer_.prepare(4096), [self = shared_from_this(), dropped](beast::error_code ec, size_t n) {
      if (ec) return self->close();
      self->drain(dropped + n);
    });
  }
  static constexpr size_t kDrainBytes = 1 << 20;

  void close() {
    markBusy();
    ticket_ = Limits::Ticket();  // a closed connection no longer counts
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    stream_.close();
  }

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<bhttp::request_parser<GrowingBody>> parser_;
  std::string head_;
  std::string body_;
  Shared& shared_;
  const Handler& handler_;
  const ServerOptions& options_;
  std::string remote_;
  Limits::Ticket ticket_;
  std::string peerKey_;               // the peer's address, as the limits count it
  Limits::BodyReservation reserved_;  // this request's bytes, counted for all
  bool first_ = true;                 // no request has begun yet
  std::chrono::steady_clock::time_point started_;  // accepted, or this request's first byte
  uint64_t idleMark_ = 0;             // listed as idle under this mark; 0: busy
};

}  // namespace

void StartConnection(tcp::socket socket, Shared& shared, Limits::Ticket ticket) {
  std::make_shared<Session>(std::move(socket), shared, std::move(ticket))->Start();
}

std::string EndpointText(const tcp::endpoint& ep) {
  const auto addr = ep.address();
  std::string host = addr.to_string();
  if (addr.is_v6()) host = "[" + host + "]";
  return host + ":" + std::to_string(ep.port());
}

}  // namespace platform::http
