// How long handlers have lately taken, per method and path: the server runs
// a handler that has been slow on the shared pool, so that the other
// connections of its event loop do not wait behind it; quicker ones run in
// place and skip the two thread hand-offs. Internal to the server.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

namespace platform::http {

// A fixed table of moving averages; paths that share a slot share an
// average. Safe to use from every thread at once.
class HandlerTimes {
 public:
  // Whether the handler of `method` and `path` has lately taken over 10 ms.
  bool Slow(std::string_view method, std::string_view path) const {
    return slot(method, path).load(std::memory_order_relaxed) > kSlowNanos;
  }
  // Adds one run of `nanos` nanoseconds to the average.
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

inline int64_t NanosSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
      .count();
}

}  // namespace platform::http
