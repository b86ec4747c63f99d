// The database handle: a pool of connections to one SQLite file.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "database/connection.h"
#include "platform/error.h"

namespace database {

// How the database is opened. Every pooled connection gets
// "PRAGMA busy_timeout = 5000;" and, with foreignKeys, "PRAGMA foreign_keys = 1;".
struct Options {
  std::string path;  // the file, created when absent; passed to SQLite as it is
  bool foreignKeys = true;
};

struct PoolStats {
  int open = 0;    // in use + idle
  int inUse = 0;
  int idle = 0;
};

// Thread-safe. Connections are opened on demand, without a limit on how many
// are open at once, and up to kMaxIdle of them are kept idle for reuse.
class DB {
 public:
  static constexpr size_t kMaxIdle = 16;

  // Sets the handle up; no connection is made yet, so a bad path shows only
  // at the first Acquire or Ping. Fails only on an empty path, with "data
  // source names no database file".
  [[nodiscard]] static Result<std::shared_ptr<DB>> Open(Options options);
  // Leases still out must have ended before the DB goes.
  ~DB();
  DB(const DB&) = delete;
  DB& operator=(const DB&) = delete;

  // A leased connection for one thread; it goes back to the pool when the
  // lease ends (after an engine error too: SQLite recovers on its own).
  class Lease {
   public:
    Lease(DB* db, std::unique_ptr<Connection> conn) : db_(db), conn_(std::move(conn)) {}
    Lease(Lease&& other) noexcept = default;
    Lease& operator=(Lease&& other) noexcept;
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    ~Lease();
    Connection* operator->() const { return conn_.get(); }
    Connection& operator*() const { return *conn_; }

   private:
    void giveBack();
    DB* db_;
    std::unique_ptr<Connection> conn_;
  };

  // An idle connection, or a new one (with the per-connection settings) when
  // none is idle. Fails with the engine's text when the file cannot be
  // opened, and with "sql: database is closed" after Close.
  [[nodiscard]] Result<Lease> Acquire();
  // Proves a pooled connection can read the file: reads the schema table,
  // so a file that is no database fails with the engine's
  // "file is not a database".
  [[nodiscard]] Status Ping();
  PoolStats Stats() const;
  // The file this handle opens.
  const std::string& Path() const { return options_.path; }
  // Drops the idle connections and refuses new leases; leases still out
  // close their connection when they end.
  void Close();

 private:
  explicit DB(Options options) : options_(std::move(options)) {}
  void release(std::unique_ptr<Connection> conn);

  Options options_;
  mutable std::mutex mu_;
  std::vector<std::unique_ptr<Connection>> idle_;
  int inUse_ = 0;
  bool closed_ = false;
};

}  // namespace database
