#include "platform/http/connection.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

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
        ticket_(std::move(ticket)), reserved_(*shared.limits) {
    beast::error_code ec;
    const auto ep = stream_.socket().remote_endpoint(ec);
    if (!ec) remote_ = EndpointText(ep);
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
    if (!reserveBody()) return sendError(503, std::string(kTooMuchBody));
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

  // Piece by piece, so that a body of unknown length is counted as it grows.
  void readBody() {
    if (parser_->is_done()) return onRequest();
    if (!reserveBody()) return sendError(503, std::string(kTooMuchBody));
    bhttp::async_read_some(stream_, buffer_, *parser_,
                           [self = shared_from_this()](beast::error_code ec, size_t) {
                             if (ec) return self->fail(ec);
                             self->readBody();
                           });
  }

  // Counts the body this request will hold (its declared length, or what
  // has arrived of a chunked one) against the bound for all connections.
  bool reserveBody() {
    const uint64_t declared = parser_->content_length().value_or(0);
    const uint64_t held = parser_->get().body().capacity();
    return reserved_.GrowTo(std::max(declared, held));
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
      if (shared_.times.Slow(req->method, req->path)) {
        return handOff(std::move(*req), isHead, version, keepAlive);
      }
      bool ok = false;
      bool again = false;
      {
        // Here a wait would hold up every connection of this loop: a
        // handler that meets a lock gives up, and runs again on the pool.
        platform::logging::HeldLines held;
        platform::nowait::Scope scope;
        ok = runHandler(*req, out);
        again = scope.RunAgain();
        if (again) held.Discard();
      }
      if (again) return handOff(std::move(*req), isHead, version, keepAlive);
      if (!ok) return sendError(500, "500 Internal Server Error");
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
      const bool ok = self->runHandler(job->req, job->out);
      asio::post(self->stream_.get_executor(), [self, job, ok, isHead, version, keepAlive] {
        if (!ok) return self->sendError(500, "500 Internal Server Error");
        self->buildResponse(job->out, isHead, version, keepAlive);
      });
    });
  }

  // Frames the reply into head_ and body_ and sends it.
  void buildResponse(Response& out, bool isHead, unsigned version, bool keepAlive) {
    reserved_.Reset();  // the request's body has been handled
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
  Limits::Ticket ticket_;
  Limits::BodyReservation reserved_;  // this request's body, counted for all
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
