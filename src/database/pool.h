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
[[nodiscard]] Result<DataSource> ParseDataSource(std::string_view text);

struct PoolStats {
  int open = 0;    // in use + idle
  int inUse = 0;
  int idle = 0;
};

// Thread-safe. Connections are opened on demand and kept idle for reuse.
class DB {
 public:
  // Sets the handle up; no connection is made yet.
  [[nodiscard]] static Result<std::shared_ptr<DB>> Open(std::string_view dataSource);
  ~DB();
  DB(const DB&) = delete;
  DB& operator=(const DB&) = delete;

  // A leased connection; it goes back to the pool when the lease ends.
  class Lease {
   public:
    Lease(DB* db, std::unique_ptr<Connection> conn) : db_(db), conn_(std::move(conn)) {}
    Lease(Lease&&) noexcept = default;
    Lease& operator=(Lease&&) noexcept = default;
    ~Lease();
    Connection* operator->() const { return conn_.get(); }
    Connection& operator*() const { return *conn_; }

   private:
    DB* db_;
    std::unique_ptr<Connection> conn_;
  };

  // An idle connection, or a new one when none is idle.
  [[nodiscard]] Result<Lease> Acquire();
  // Proves a pooled connection can read the file (the schema page).
  [[nodiscard]] Status Ping();
  PoolStats Stats() const;
  // Drops the idle connections; leases still out close when they end.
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
