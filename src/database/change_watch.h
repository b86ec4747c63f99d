// Tells cheaply whether the database file may have changed: SQLite's
// data_version moves on a connection whenever any other connection, in this
// process or another, has committed to the file since that connection last
// looked. Lets a reader keep what it built from the file for as long as
// nothing was committed.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/error.h"

namespace database {

struct WatchLook;

// Thread-safe; each thread looks through a read-only connection of its own,
// so lookers never wait for one another while nothing changes. A thread
// that sees a commit asks one connection shared by all whether another
// thread has counted it already, so that a commit moves the number once,
// not once for every thread that looks.
class ChangeWatch {
 public:
  explicit ChangeWatch(std::string path);
  ChangeWatch(const ChangeWatch&) = delete;
  ChangeWatch& operator=(const ChangeWatch&) = delete;
  ~ChangeWatch();

  // A number that moves whenever a commit to the file may have happened
  // since it was last asked, on any thread. Take it before reading the
  // file: while a later call gives the same number, nothing read after it
  // can have changed. Fails with the engine's text when the file cannot be
  // read (locked past the busy timeout, or not a database).
  [[nodiscard]] platform::Result<uint64_t> Generation();

 private:
  const uint64_t id_;  // tells this watch's per-thread connections apart
  const std::string path_;
  std::atomic<uint64_t> generation_{1};
  std::mutex sharedMu_;
  std::unique_ptr<WatchLook> shared_;  // under sharedMu_, opened on first need
};

}  // namespace database
