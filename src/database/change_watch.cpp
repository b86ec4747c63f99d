#include "database/change_watch.h"

#include <sqlite3.h>

#include <memory>
#include <vector>

#include "database/nowait_vfs.h"

namespace database {
namespace {

std::atomic<uint64_t> nextWatchId{1};

// One thread's read-only connection for one watch, and the data_version it
// saw last.
struct Look {
  uint64_t watch = 0;
  sqlite3* db = nullptr;
  sqlite3_stmt* version = nullptr;
  bool seen = false;
  int64_t last = 0;

  ~Look() {
    sqlite3_finalize(version);
    sqlite3_close_v2(db);
  }
};

// The calling thread's looks, closed when the thread ends.
std::vector<std::unique_ptr<Look>>& threadLooks() {
  thread_local std::vector<std::unique_ptr<Look>> looks;
  return looks;
}

platform::Result<Look*> lookFor(uint64_t watch, const std::string& path) {
  auto& looks = threadLooks();
  for (auto& look : looks) {
    if (look->watch == watch) return look.get();
  }
  auto look = std::make_unique<Look>();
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
  looks.push_back(std::move(look));
  return looks.back().get();
}

}  // namespace

ChangeWatch::ChangeWatch(std::string path) : id_(nextWatchId.fetch_add(1)), path_(std::move(path)) {}

platform::Result<uint64_t> ChangeWatch::Generation() {
  auto look = lookFor(id_, path_);
  if (!look) return std::unexpected(std::move(look.error()));
  Look& l = **look;
  const int rc = sqlite3_step(l.version);
  if (rc != SQLITE_ROW) {
    std::string text = sqlite3_errmsg(l.db);
    sqlite3_reset(l.version);
    sqlite3_busy_timeout(l.db, 5000);  // a wait given up must not count next time
    l.seen = false;  // what comes after a failure is compared with nothing
    generation_.fetch_add(1);
    return platform::Fail(std::move(text));
  }
  const int64_t version = sqlite3_column_int64(l.version, 0);
  sqlite3_reset(l.version);
  if (!l.seen || version != l.last) {
    // Something was committed since this thread last looked (or it never
    // did): whatever was built before now may be stale.
    l.seen = true;
    l.last = version;
    generation_.fetch_add(1);
  }
  return generation_.load();
}

}  // namespace database
