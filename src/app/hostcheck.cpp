/*
 * Decides whether a Host value names this machine. HostName first brings the value to one
 * spelling, then Allows looks in the fixed names, the loopback ranges and the cached interface
 * addresses. The fixed names are filled in by the constructor and read without a lock; the
 * interface set and its read time share a mutex. An unknown name can cause a re-read, at most once
 * in five seconds, so a stream of bad names does not query the system each time.
 */
#include "app/hostcheck.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/ascii.h"

namespace app {
namespace {

namespace ascii = platform::ascii;

bool nameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_';
}

// Empty (no port) or up to five digits.
bool portText(std::string_view port) {
  return port.size() <= 5 && std::all_of(port.begin(), port.end(), ascii::IsDigit);
}

bool isLoopback(const std::string& name) {
  in_addr v4{};
  if (inet_pton(AF_INET, name.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
  in6_addr v6{};
  if (inet_pton(AF_INET6, name.c_str(), &v6) == 1) {
    if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
    if (IN6_IS_ADDR_V4MAPPED(&v6)) return v6.s6_addr[12] == 127;
  }
  return false;
}

}  // namespace

// "LocalHost.:8080" becomes "localhost", and "[0:0::1]:80" becomes "::1".
std::optional<std::string> HostName(std::string_view hostHeader) {
  const std::string text = ascii::ToLower(hostHeader);
  std::string_view v = ascii::TrimBlanks(text);
  std::string_view name, port;
  if (v.starts_with('[')) {
    const auto close = v.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    name = v.substr(1, close - 1);
    std::string_view after = v.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return std::nullopt;
      port = after.substr(1);
    }
    in6_addr v6{};
    if (inet_pton(AF_INET6, std::string(name).c_str(), &v6) != 1) return std::nullopt;
    if (!portText(port)) return std::nullopt;
    // One spelling per address, the one the interface list uses.
    char canonical[INET6_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET6, &v6, canonical, sizeof canonical) == nullptr) return std::nullopt;
    return std::string(canonical);
  } else {
    // An IPv6 address without brackets fails here: "::1" is cut at its first colon and leaves an
    // empty name.
    const auto colon = v.find(':');
    name = v.substr(0, colon);
    if (colon != std::string_view::npos) port = v.substr(colon + 1);
    if (name.ends_with('.')) name.remove_suffix(1);
    // Every label holds something.
    if (name.empty() || name.starts_with('.') || name.ends_with('.') ||
        name.find("..") != std::string_view::npos) {
      return std::nullopt;
    }
    for (char c : name) {
      if (!nameChar(c)) return std::nullopt;
    }
  }
  if (!portText(port)) return std::nullopt;
  return std::string(name);
}

HostAllowList::HostAllowList(const std::vector<std::string>& extra) {
  fixed_.insert("localhost");
  std::array<char, 256> buf{};
  // One byte is held back in the zeroed buffer, so a cut-off name still ends in a null.
  if (gethostname(buf.data(), buf.size() - 1) == 0 && buf[0] != '\0') {
    if (auto name = HostName(buf.data())) fixed_.insert(*name);
  }
  for (const auto& item : extra) {
    // Written with a port or not, the entry names a host.
    if (auto name = HostName(item)) fixed_.insert(*name);
  }
  std::unique_lock lock(mu_);
  readInterfacesLocked();
}

bool HostAllowList::knownFixed(const std::string& name) const {
  return fixed_.contains(name) || name.ends_with(".localhost") || isLoopback(name);
}

bool HostAllowList::Allows(std::string_view hostHeader) {
  auto name = HostName(hostHeader);
  if (!name) return false;
  if (knownFixed(*name)) return true;
  {
    // The shared lock is released with this block; asking for the exclusive one while holding it
    // would deadlock.
    std::shared_lock lock(mu_);
    if (interfaces_.contains(*name)) return true;
    if (std::chrono::steady_clock::now() - lastRead_ < std::chrono::seconds(5)) return false;
  }
  std::unique_lock lock(mu_);
  // Another thread may have read the list between the two locks, so the age is checked again.
  if (std::chrono::steady_clock::now() - lastRead_ >= std::chrono::seconds(5)) readInterfacesLocked();
  return interfaces_.contains(*name);
}

void HostAllowList::readInterfacesLocked() {
  // Noted before the attempt, so a failed read also waits five seconds; it leaves the earlier
  // addresses in place.
  lastRead_ = std::chrono::steady_clock::now();
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return;
  std::set<std::string> found;
  for (ifaddrs* it = list; it != nullptr; it = it->ifa_next) {
    if (it->ifa_addr == nullptr) continue;
    char text[INET6_ADDRSTRLEN] = {};
    if (it->ifa_addr->sa_family == AF_INET) {
      const auto* a = reinterpret_cast<const sockaddr_in*>(it->ifa_addr);
      if (inet_ntop(AF_INET, &a->sin_addr, text, sizeof text) != nullptr) found.insert(text);
    } else if (it->ifa_addr->sa_family == AF_INET6) {
      const auto* a = reinterpret_cast<const sockaddr_in6*>(it->ifa_addr);
      if (inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text) != nullptr) found.insert(text);
    }
  }
  freeifaddrs(list);
  interfaces_ = std::move(found);
}

}  // namespace app
