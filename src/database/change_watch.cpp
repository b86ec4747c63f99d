#include "database/change_watch.h"

#include <sqlite3.h>

#include <memory>
#include <mutex>
#include <vector>

#include "database/nowait_vfs.h"

namespace database {

// A read-only connection for one watch, and the data_version it saw last.
struct WatchLook {
  uint64_t watch = 0;
  sqlite3* db = nullptr;
  sqlite3_stmt* version = nullptr;
  bool seen = false;
  int64_t last = 0;

  ~WatchLook() {
    sqlite3_finalize(version);
    sqlite3_close_v2(db);
  }
};

namespace {

std::atomic<uint64_t> nextWatchId{1};

platform::Result<std::unique_ptr<WatchLook>> openLook(uint64_t watch, const std::string& path) {
  auto look = std::make_unique<WatchLook>();
  look->watch = watch;
  const int flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX;
  if (sqlite3_open_v2(path.c_str(), &look->db, flags, NoWaitVfsName()) != SQLITE_OK) {
    return platform::Fail(look->db != nullptr ? sqlite3_errmsg(look->db) : "out of memory");
  }
  sqlite3_busy_timeout(look->db, 5000);
  if (sqlite3_prepare_v3(look->db, "PRAGMA data_version", -1, SQLITE_PREPARE_PERSISTENT,
                         &look->version, nullptr) != SQLITE_OK) {
    return platform::Fail(sqlite3_errmsg(look->db));
  }
  return look;
}

// The calling thread's looks, closed when the thread ends.
std::vector<std::unique_ptr<WatchLook>>& threadLooks() {
  thread_local std::vector<std::unique_ptr<WatchLook>> looks;
  return looks;
}

platform::Result<WatchLook*> lookFor(uint64_t watch, const std::string& path) {
  auto& looks = threadLooks();
  for (auto& look : looks) {
    if (look->watch == watch) return look.get();
  }
  auto look = openLook(watch, path);
  if (!look) return std::unexpected(std::move(look.error()));
  looks.push_back(std::move(*look));
  return looks.back().get();
}

// Whether a commit happened since `l` last looked (or it never did); fails
// with the engine's text, after which the next look compares with nothing.
platform::Result<bool> moved(WatchLook& l) {
  const int rc = sqlite3_step(l.version);
  if (rc != SQLITE_ROW) {
    std::string text = sqlite3_errmsg(l.db);
    sqlite3_reset(l.version);
    sqlite3_busy_timeout(l.db, 5000);  // a wait given up must not count next time
    l.seen = false;
    return platform::Fail(std::move(text));
  }
  const int64_t version = sqlite3_column_int64(l.version, 0);
  sqlite3_reset(l.version);
  const bool out = !l.seen || version != l.last;
  l.seen = true;
  l.last = version;
  return out;
}

}  // namespace

ChangeWatch::ChangeWatch(std::string path) : id_(nextWatchId.fetch_add(1)), path_(std::move(path)) {}

ChangeWatch::~ChangeWatch() = default;

platform::Result<uint64_t> ChangeWatch::Generation() {
  auto look = lookFor(id_, path_);
  if (!look) return std::unexpected(std::move(look.error()));
  auto own = moved(**look);
  if (!own) {
    generation_.fetch_add(1);  // what was built before the failure is compared with nothing
    return std::unexpected(std::move(own.error()));
  }
  if (!*own) return generation_.load();
  // Something was committed since this thread last looked (or it never
  // did), but another thread may have counted it already: the shared look
  // tells, and moves the number only for what no look of it has seen.
  std::lock_guard lock(sharedMu_);
  if (!shared_) {
    auto opened = openLook(id_, path_);
    if (!opened) {
      generation_.fetch_add(1);
      return std::unexpected(std::move(opened.error()));
    }
    shared_ = std::move(*opened);
  }
  auto common = moved(*shared_);
  if (!common || *common) generation_.fetch_add(1);
  if (!common) {
    (*look)->seen = false;  // looked again next time, and through the shared one
    return std::unexpected(std::move(common.error()));
  }
  return generation_.load();
}

}  // namespace database
