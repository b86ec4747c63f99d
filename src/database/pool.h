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

// Where the database lives: "./app.db?_foreign_keys=on" is the file ./app.db
// with foreign keys enforced. The "?..." part never reaches SQLite as a name.
struct DataSource {
  std::string path;
  bool foreignKeys = false;
};
// Accepts the parameters "_foreign_keys" and "_fk", joined by '&', with the
// values on/off/true/false/1/0 (any letter case). An empty path, an unknown
// parameter or another value fails with a text naming it.
[[nodiscard]] Result<DataSource> ParseDataSource(std::string_view text);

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
  // at the first Acquire or Ping.
  [[nodiscard]] static Result<std::shared_ptr<DB>> Open(std::string_view dataSource);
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
  // Drops the idle connections and refuses new leases; leases still out
  // close their connection when they end.
  void Close();

 private:
  explicit DB(DataSource source) : source_(std::move(source)) {}
  void release(std::unique_ptr<Connection> conn);

  DataSource source_;
  mutable std::mutex mu_;
  std::vector<std::unique_ptr<Connection>> idle_;
  int inUse_ = 0;
  bool closed_ = false;
};

}  // namespace database
