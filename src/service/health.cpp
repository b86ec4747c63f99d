#include "service/health.h"

#include <fmt/format.h>
#include <malloc.h>
#include <sys/stat.h>

#include <atomic>
#include <charconv>
#include <cstddef>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "database/pool.h"
#include "platform/timetext/duration.h"

namespace service {
namespace {

int64_t nanosSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() -
                                                              start)
      .count();
}

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's allocator replaces glibc's, whose figures then stay at 0.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
extern "C" size_t __sanitizer_get_heap_size();

MemoryHealth readMemory() {
  MemoryHealth m;
  m.allocMb = bToMb(__sanitizer_get_current_allocated_bytes());
  m.sysMb = bToMb(__sanitizer_get_heap_size());
  return m;
}
#else
// glibc's own accounting, summed over all its arenas. In use: the bytes of
// chunks handed out from the arenas plus the mmap'ed large blocks. Obtained
// from the OS: the arenas' total size plus those same blocks. Both count the
// heap alone, so alloc never exceeds sys; the resident size from /proc would
// also count code, stacks and mapped files, which say nothing about the heap.
MemoryHealth readMemory() {
  const struct mallinfo2 mi = mallinfo2();
  MemoryHealth m;
  m.allocMb = bToMb(mi.uordblks + mi.hblkhd);
  m.sysMb = bToMb(mi.arena + mi.hblkhd);
  m.numGc = 0;  // nothing here reclaims memory in cycles
  return m;
}
#endif

// glibc's figures lock every arena in turn and walk its free lists, which
// under load costs far more than the rest of the report and stalls every
// other thread's allocations meanwhile. Reports within one tenth of a second
// therefore share one reading.
MemoryHealth sampleMemory() {
  static std::mutex mu;
  static MemoryHealth last;
  static std::chrono::steady_clock::time_point takenAt;
  static bool taken = false;
  const auto now = std::chrono::steady_clock::now();
  std::lock_guard lock(mu);
  if (!taken || now - takenAt >= std::chrono::milliseconds(100)) {
    last = readMemory();
    takenAt = now;
    taken = true;
  }
  return last;
}

// The number of threads of this process; 1 when it cannot be read, since
// the caller's own thread is live. The link count of /proc/self/task is two
// plus the thread count, which one stat call reads without the text of
// /proc/self/status being generated and parsed.
int64_t countThreads() {
  struct stat task{};
  if (::stat("/proc/self/task", &task) == 0 && task.st_nlink >= 3) {
    return static_cast<int64_t>(task.st_nlink) - 2;
  }
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    constexpr std::string_view kKey = "Threads:";
    if (!line.starts_with(kKey)) continue;
    std::string_view rest = std::string_view(line).substr(kKey.size());
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
    int64_t n = 0;
    std::from_chars(rest.data(), rest.data() + rest.size(), n);
    return n < 1 ? 1 : n;
  }
  return 1;
}

// Counting walks /proc on every call; under load reports within one tenth of
// a second share one count, like the memory figures.
int64_t sampleThreads() {
  static std::atomic<int64_t> count{0};
  static std::atomic<int64_t> takenAt{0};
  const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                          std::chrono::steady_clock::now().time_since_epoch())
                          .count();
  const int64_t last = takenAt.load(std::memory_order_acquire);
  if (last != 0 && now - last < 100'000'000) return count.load(std::memory_order_relaxed);
  const int64_t n = countThreads();
  count.store(n, std::memory_order_relaxed);
  takenAt.store(now, std::memory_order_release);
  return n;
}

std::string makeToolchainVersion() {
#if defined(__clang__)
  const std::string_view compiler = "clang++";
#else
  const std::string_view compiler = "g++";
#endif
#if defined(_GLIBCXX_RELEASE)
  const std::string library = fmt::format("libstdc++ {}", _GLIBCXX_RELEASE);
#elif defined(_LIBCPP_VERSION)
  const std::string library = fmt::format("libc++ {}", _LIBCPP_VERSION);
#else
  const std::string library = "unknown library";
#endif
  return fmt::format("{} {} / {} / C++{}", compiler, __VERSION__, library, __cplusplus);
}

const std::string& toolchainVersion() {
  static const std::string text = makeToolchainVersion();
  return text;
}

}  // namespace

double bToMb(uint64_t bytes) { return static_cast<double>(bytes) / 1024 / 1024; }

HealthReport Service::CheckHealth() const {
  HealthReport r;
  const auto start = std::chrono::steady_clock::now();
  if (auto ping = DB().Ping()) {
    r.database.status = "ok";
    r.database.latency = platform::timetext::FormatDuration(nanosSince(start));
  } else {
    r.database.status = "error: " + ping.error().text;
  }
  // Read after the check, so its connection counts as idle again.
  const database::PoolStats stats = DB().Stats();
  r.database.openConnections = stats.open;
  r.database.inUse = stats.inUse;
  r.database.idle = stats.idle;
  r.status = r.database.status == "ok" ? "ok" : "degraded";
  r.memory = sampleMemory();
  r.uptime = platform::timetext::FormatDuration(nanosSince(StartTime()));
  r.toolchainVersion = toolchainVersion();
  r.tasks = sampleThreads();
  return r;
}

}  // namespace service
