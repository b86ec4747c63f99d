/*
 * Works out which client address lies behind a chain of reverse proxies. ProxyList::Parse turns
 * configured text into blocks of 16 bytes and a prefix length. ForwardedClient asks the list first
 * about the peer, then about each hop collected from the headers, from the last one back. IPv4 is
 * held in its IPv6-mapped form, so one prefix comparison serves both families.
 */
#include "platform/http/forwarded.h"

#include <arpa/inet.h>

#include <charconv>
#include <cstring>

#include "platform/ascii.h"

namespace platform::http {
namespace {

namespace ascii = platform::ascii;

// The 16 bytes of an IPv4 or IPv6 address text, IPv4 mapped into IPv6.
std::optional<std::array<unsigned char, 16>> addressBytes(std::string_view text) {
  // inet_pton needs a terminating null, which a view does not promise.
  const std::string s(text);
  std::array<unsigned char, 16> out{};
  in_addr v4{};
  if (inet_pton(AF_INET, s.c_str(), &v4) == 1) {
    out[10] = out[11] = 0xff;
    std::memcpy(out.data() + 12, &v4, 4);
    return out;
  }
  if (inet_pton(AF_INET6, s.c_str(), out.data()) == 1) return out;
  return std::nullopt;
}

bool isV4Mapped(const std::array<unsigned char, 16>& b) {
  static constexpr unsigned char prefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  return std::memcmp(b.data(), prefix, 12) == 0;
}

// "1.2.3.4" or "[2001:db8::1]".
std::string written(const std::array<unsigned char, 16>& b) {
  char buf[INET6_ADDRSTRLEN] = {};
  if (isV4Mapped(b)) {
    inet_ntop(AF_INET, b.data() + 12, buf, sizeof buf);
    return buf;
  }
  inet_ntop(AF_INET6, b.data(), buf, sizeof buf);
  return "[" + std::string(buf) + "]";
}

// One node of either header: "1.2.3.4", "1.2.3.4:80", "2001:db8::1",
// "[2001:db8::1]" or "[2001:db8::1]:80", maybe quoted.
std::optional<std::array<unsigned char, 16>> node(std::string_view v) {
  v = ascii::TrimBlanks(v);
  if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
  if (v.starts_with('[')) {
    const auto close = v.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    return addressBytes(v.substr(1, close - 1));
  }
  if (auto whole = addressBytes(v)) return whole;
  if (const auto colon = v.find(':'); colon != std::string_view::npos && v.find(':', colon + 1) == std::string_view::npos) {
    return addressBytes(v.substr(0, colon));
  }
  return std::nullopt;
}

// The nodes of the headers in order, first hop first; a node that is no
// address is kept as none.
std::vector<std::optional<std::array<unsigned char, 16>>> hops(const Headers& headers) {
  std::vector<std::optional<std::array<unsigned char, 16>>> out;
  const auto split = [](std::string_view list, char sep, auto&& each) {
    while (true) {
      const auto at = list.find(sep);
      each(list.substr(0, at));
      if (at == std::string_view::npos) break;
      list.remove_prefix(at + 1);
    }
  };
  const auto xff = headers.Values("X-Forwarded-For");
  for (std::string_view value : xff) {
    split(value, ',', [&](std::string_view item) {
      // Blank items are dropped, while unreadable ones stay as none, because ForwardedClient must
      // stop at them.
      if (!ascii::TrimBlanks(item).empty()) out.push_back(node(item));
    });
  }
  // The two headers are not mixed: once "X-Forwarded-For" is present, "Forwarded" is not read,
  // even if no node was found.
  if (!xff.empty()) return out;
  for (std::string_view value : headers.Values("Forwarded")) {
    split(value, ',', [&](std::string_view element) {
      split(element, ';', [&](std::string_view pair) {
        pair = ascii::TrimBlanks(pair);
        if (pair.size() > 4 && ascii::EqualsIgnoreCase(pair.substr(0, 4), "for=")) out.push_back(node(pair.substr(4)));
      });
    });
  }
  return out;
}

}  // namespace

Result<ProxyList> ProxyList::Parse(std::string_view text) {
  ProxyList list;
  while (!text.empty()) {
    const auto comma = text.find(',');
    const std::string_view item = ascii::TrimBlanks(text.substr(0, comma));
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    if (item.empty()) continue;
    const auto slash = item.find('/');
    auto bytes = addressBytes(item.substr(0, slash));
    if (!bytes) return Fail("not an address or CIDR block: \"" + std::string(item) + "\"");
    Block block{*bytes, 128};
    const bool v4 = isV4Mapped(*bytes) && item.find(':') == std::string_view::npos;
    if (slash != std::string_view::npos) {
      const std::string_view bits = item.substr(slash + 1);
      int n = -1;
      const auto [end, ec] = std::from_chars(bits.data(), bits.data() + bits.size(), n);
      // The end check refuses trailing text such as "8x"; an empty prefix fails through `ec`.
      if (ec != std::errc() || end != bits.data() + bits.size() || n < 0 || n > (v4 ? 32 : 128)) {
        return Fail("not an address or CIDR block: \"" + std::string(item) + "\"");
      }
      block.prefix = v4 ? 96 + n : n;
    }
    list.blocks_.push_back(block);
  }
  return list;
}

bool ProxyList::Contains(std::string_view address) const {
  auto bytes = addressBytes(address);
  if (!bytes) return false;
  for (const Block& b : blocks_) {
    const int whole = b.prefix / 8;
    const int rest = b.prefix % 8;
    if (std::memcmp(bytes->data(), b.bytes.data(), static_cast<size_t>(whole)) != 0) continue;
    // With prefix 128 `whole` is 16, one past the last byte, so this test also guards the
    // indexing.
    if (rest != 0) {
      const unsigned char mask = static_cast<unsigned char>(0xff << (8 - rest));
      if (((*bytes)[whole] & mask) != (b.bytes[whole] & mask)) continue;
    }
    return true;
  }
  return false;
}

std::string PeerHost(std::string_view remoteAddr) {
  if (remoteAddr.starts_with('[')) {
    const auto close = remoteAddr.find(']');
    return std::string(remoteAddr.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
  }
  const auto colon = remoteAddr.rfind(':');
  // Only a sole colon is cut as the port separator; a bare IPv6 address has several and is
  // returned whole.
  if (colon != std::string_view::npos && remoteAddr.find(':') == colon) return std::string(remoteAddr.substr(0, colon));
  return std::string(remoteAddr);
}

std::optional<std::string> ForwardedClient(const Headers& headers, std::string_view peer, const ProxyList& proxies) {
  if (proxies.Empty() || !proxies.Contains(PeerHost(peer))) return std::nullopt;
  const auto chain = hops(headers);
  // From the nearest hop back: every proxy of ours appends the address it
  // saw, so the first one not ours is the client. What lies before it may
  // be made up by the client.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    // An unreadable hop ends the search, as nothing before it can be tied to a listed proxy.
    if (!*it) return std::nullopt;
    const std::string text = written(**it);
    // Contains takes addresses without brackets; inet_pton would refuse them.
    const std::string bare = text.starts_with('[') ? text.substr(1, text.size() - 2) : text;
    if (!proxies.Contains(bare)) return text;
  }
  // Reached when the headers gave no hops or each hop is itself a listed proxy.
  return std::nullopt;
}

}  // namespace platform::http
