// The client's address behind a reverse proxy: taken from "X-Forwarded-For"
// or "Forwarded" only when the connection comes from a proxy the owner
// named, since anyone else can send those headers.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "platform/http/message.h"

namespace platform::http {

class ProxyList {
 public:
  // Comma-separated addresses and CIDR blocks ("127.0.0.1, 10.0.0.0/8,
  // ::1, fd00::/8"); blanks around items are ignored, an empty text is an
  // empty list. Fails on an item that is neither.
  [[nodiscard]] static Result<ProxyList> Parse(std::string_view text);

  bool Empty() const { return blocks_.empty(); }
  // Whether the address (without port or brackets) lies in one of the blocks.
  bool Contains(std::string_view address) const;

 private:
  struct Block {
    std::array<unsigned char, 16> bytes{};  // IPv4 as IPv4-mapped IPv6
    int prefix = 128;
  };
  std::vector<Block> blocks_;
};

// The address of "host:port" or "[v6]:port" without its port and brackets.
std::string PeerHost(std::string_view remoteAddr);

// The client's address for a request that came from `peer` ("host:port").
// When the peer's address is in `proxies`: the last address of the
// "X-Forwarded-For" fields (or, without them, the "for=" values of
// "Forwarded") that is not itself a trusted proxy, written "1.2.3.4" or
// "[2001:db8::1]"; none when the headers name no usable address. For any
// other peer: none, whatever the headers say.
std::optional<std::string> ForwardedClient(const Headers& headers, std::string_view peer,
                                           const ProxyList& proxies);

}  // namespace platform::http
