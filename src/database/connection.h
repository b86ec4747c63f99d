// One SQLite connection with its cache of prepared statements.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "database/statement.h"
#include "platform/error.h"

struct sqlite3;
struct sqlite3_context;
struct sqlite3_value;

namespace database {

// Owns one sqlite3 handle. Not thread-safe: one user at a time, which the
// pool guarantees by leasing it out.
class Connection {
 public:
  // Opens (creating when absent) the file read-write and runs
  // "PRAGMA busy_timeout = 5000;" and, when asked, "PRAGMA foreign_keys = 1;".
  // A failure carries the engine's text; nothing stays open then.
  [[nodiscard]] static Result<std::unique_ptr<Connection>> Open(const std::string& path,
                                                                bool foreignKeys);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // A statement for `sql` (one statement), prepared once per connection and
  // reused after. While a Statement for the same text is still alive, a
  // second one is prepared privately, so nested use stays correct.
  [[nodiscard]] Result<Statement> Prepare(std::string_view sql);
  // Runs a script of one or more statements, no rows expected. Stops at the
  // first failing statement; the ones before it keep their effect.
  [[nodiscard]] Status Exec(std::string_view script);
  int64_t LastInsertRowId() const;
  std::string ErrorMessage() const;
  // Starts the busy timeout afresh. The engine keeps counting a busy wait
  // that gave up (one given up at once on an event loop, say) into the
  // connection's next statement, which would then fail without waiting.
  void RearmBusyTimeout();
  // True between BEGIN and COMMIT/ROLLBACK.
  bool InTransaction() const;

  // An SQL function implemented here; it is called on the thread that
  // steps the statement using it and must not throw.
  using SqlFunction = void (*)(sqlite3_context*, int, sqlite3_value**);
  // Makes `fn` callable from SQL on this connection as `name` with `args`
  // arguments (UTF-8, not from schema or triggers). Only the first call
  // for a name registers it, since registering again would expire every
  // cached statement. A failure carries the engine's text.
  [[nodiscard]] Status RegisterFunction(const char* name, int args, SqlFunction fn);

 private:
  struct Cached {
    sqlite3_stmt* stmt = nullptr;
    bool busy = false;  // a Statement currently borrows it
  };
  // Lets the cache be searched by string_view without building a string.
  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };

  explicit Connection(sqlite3* db) : db_(db) {}
  sqlite3* db_;
  std::unordered_map<std::string, Cached, TextHash, std::equal_to<>> cache_;
  std::vector<std::string> functions_;  // names registered so far
};

// Rolls back unless committed. BEGIN IMMEDIATE takes the write lock up front,
// so two writers never deadlock upgrading from a read. The connection must
// outlive the Transaction, and every Statement used inside it should end
// before it does.
class Transaction {
 public:
  [[nodiscard]] static Result<Transaction> BeginImmediate(Connection& conn);
  Transaction(Transaction&& other) noexcept : conn_(other.conn_) { other.conn_ = nullptr; }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction();
  // On failure the transaction is still open and the destructor rolls it back.
  [[nodiscard]] Status Commit();

 private:
  explicit Transaction(Connection* conn) : conn_(conn) {}
  Connection* conn_;
};

}  // namespace database
