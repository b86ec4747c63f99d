// One client connection: reads requests one after another, runs the handler
// for each and writes its reply. Internal to the server.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/thread_pool.hpp>

#include <memory>

#include "platform/http/handler_times.h"
#include "platform/http/limits.h"
#include "platform/http/message.h"
#include "platform/http/server.h"

namespace platform::http {

// What a connection shares with all others; outlives every connection.
struct Shared {
  const Handler& handler;
  const ServerOptions& options;
  boost::asio::thread_pool& pool;  // for handlers that have been slow
  HandlerTimes times;
  std::shared_ptr<Limits> limits;
};

// Serves `socket` on its own executor until the client goes, a timeout
// passes or a reply closes the connection. The connection keeps itself
// alive meanwhile.
void StartConnection(boost::asio::ip::tcp::socket socket, Shared& shared, Limits::Ticket ticket);

// "127.0.0.1:9090", "[::1]:9090".
std::string EndpointText(const boost::asio::ip::tcp::endpoint& ep);

}  // namespace platform::http
