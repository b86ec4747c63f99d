// One SQLite connection with its cache of prepared statements.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "database/statement.h"
#include "platform/error.h"

struct sqlite3;
struct sqlite3_context;
struct sqlite3_value;

namespace database {

// Binds nothing: the `bind` argument for statements without parameters.
inline constexpr auto NoBind = [](Statement&) {};

// One row as a ScanRows callback sees it, valid only during the call.
// Columns count from 0 in the order they were named; NULL reads as 0, 0.0
// or the empty text, as with Statement.
class Row {
 public:
  explicit Row(sqlite3_value** values) : values_(values) {}
  int64_t Int(int column) const;
  double Double(int column) const;
  // A view into the engine's buffer, valid only during the callback.
  std::string_view TextView(int column) const;
  bool IsNull(int column) const;
  bool IsText(int column) const;
  bool IsInteger(int column) const;
  bool IsReal(int column) const;

 private:
  sqlite3_value** values_;
};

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
  // Prepares `sql`, lets `bind(Statement&)` set its parameters, then calls
  // `onRow(const Statement&)` on each row in the engine's order, for folds
  // that need no list. `onRow` returns void, or a Status whose failure stops
  // the scan and comes back unchanged. An engine failure carries the
  // engine's text; the rows before it have been passed to `onRow`. The
  // callback is called directly (no std::function), and what it throws
  // passes through with the statement reset.
  template <class Bind, class OnRow>
  [[nodiscard]] Status ForEachRow(std::string_view sql, Bind&& bind, OnRow&& onRow);
  // Calls `onRow(const Row&)` for each row of "SELECT <columns> FROM
  // <from>" (no parameters), in the engine's order, from inside the
  // engine's own scan: this spares the per-row step and column copies of
  // ForEachRow, for folds over large tables. `onRow` returns void, or a
  // Status whose failure stops the scan and comes back as the failure.
  // Returns the number of rows seen. A failure carries the engine's text,
  // or what `onRow` threw (it never unwinds through the engine); the rows
  // before it have been seen.
  template <class OnRow>
  [[nodiscard]] Result<int64_t> ScanRows(std::string_view columns, std::string_view from,
                                         OnRow&& onRow) {
    using Fn = std::remove_reference_t<OnRow>;
    return scanRows(columns, from,
                    [](void* fn, const Row& row) -> Status {
                      if constexpr (std::is_void_v<std::invoke_result_t<Fn&, const Row&>>) {
                        (*static_cast<Fn*>(fn))(row);
                        return {};
                      } else {
                        return (*static_cast<Fn*>(fn))(row);
                      }
                    },
                    const_cast<void*>(static_cast<const void*>(&onRow)));
  }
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
  Result<int64_t> scanRows(std::string_view columns, std::string_view from,
                           Status (*call)(void*, const Row&), void* fn);
  sqlite3* db_;
  std::unordered_map<std::string, Cached, TextHash, std::equal_to<>> cache_;
  std::vector<std::string> functions_;  // names registered so far
};

template <class Bind, class OnRow>
Status Connection::ForEachRow(std::string_view sql, Bind&& bind, OnRow&& onRow) {
  auto stmt = Prepare(sql);
  if (!stmt) return std::unexpected(std::move(stmt.error()));
  bind(*stmt);
  const Statement& row = *stmt;
  for (;;) {
    auto more = stmt->Step();
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) return {};
    if constexpr (std::is_void_v<std::invoke_result_t<OnRow&, const Statement&>>) {
      onRow(row);
    } else {
      if (auto kept = onRow(row); !kept) return kept;
    }
  }
}

// Rolls back unless committed. BEGIN IMMEDIATE takes the write lock up front,
// so two writers never deadlock upgrading from a read. The connection must
// outlive the Transaction, and every Statement used inside it should end
// before it does.
class Transaction {
 public:
  [[nodiscard]] static Result<Transaction> BeginImmediate(Connection& conn);
  // A read transaction: every read inside it sees one snapshot of the file.
  [[nodiscard]] static Result<Transaction> BeginRead(Connection& conn);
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
