// One SQLite connection with its cache of prepared statements.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "database/statement.h"
#include "platform/error.h"

struct sqlite3;

namespace database {

// Owns one sqlite3 handle. Not thread-safe: one user at a time, which the
// pool guarantees by leasing it out.
class Connection {
 public:
  // Opens (creating when absent) the file read-write and runs
  // "PRAGMA busy_timeout = 5000;" and, when asked, "PRAGMA foreign_keys = 1;".
  [[nodiscard]] static Result<std::unique_ptr<Connection>> Open(const std::string& path,
                                                                bool foreignKeys);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // A statement for `sql`, prepared once per connection and reused after.
  [[nodiscard]] Result<Statement> Prepare(std::string_view sql);
  // Runs a script of one or more statements, no rows expected.
  [[nodiscard]] Status Exec(std::string_view script);
  int64_t LastInsertRowId() const;
  std::string ErrorMessage() const;

 private:
  explicit Connection(sqlite3* db) : db_(db) {}
  sqlite3* db_;
  std::unordered_map<std::string, sqlite3_stmt*> cache_;
};

// Rolls back unless committed. BEGIN IMMEDIATE takes the write lock up front,
// so two writers never deadlock upgrading from a read.
class Transaction {
 public:
  [[nodiscard]] static Result<Transaction> BeginImmediate(Connection& conn);
  Transaction(Transaction&& other) noexcept : conn_(other.conn_) { other.conn_ = nullptr; }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction();
  [[nodiscard]] Status Commit();

 private:
  explicit Transaction(Connection* conn) : conn_(conn) {}
  Connection* conn_;
};

}  // namespace database
