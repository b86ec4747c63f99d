/*
 * Wraps one SQLite handle: opens and sets it up, lends out prepared statements from a cache keyed
 * by SQL text, runs scripts and scopes transactions. A row scan registers an SQL function, binds
 * it a pointer to the caller's callback and steps one aggregate query, during which the engine
 * calls back for each row. What the callback failed with travels in that bound target, since the
 * engine is given just a fixed text. A Transaction rolls back in its destructor unless Commit
 * succeeded.
 */
#include "database/connection.h"

#include <sqlite3.h>

#include <exception>
#include <utility>

#include "database/nowait_vfs.h"

namespace database {
namespace {

// The callback of one ScanRows, handed to scan_row as its bound first
// argument.
struct ScanTarget {
  Status (*call)(void*, const Row&);
  void* fn;
  std::string failure;  // what the callback failed with or threw, if it did
};
// The engine hands a bound pointer back only to a reader naming the same type, so binding and
// reading both use this constant.
constexpr const char* kScanTargetType = "database.scan_target";

}  // namespace

int64_t Row::Int(int column) const { return sqlite3_value_int64(values_[column]); }

double Row::Double(int column) const { return sqlite3_value_double(values_[column]); }

std::string_view Row::TextView(int column) const {
  // The text first, then its length, as the engine asks.
  const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(values_[column]));
  if (text == nullptr) return {};
  // Taking the length from the engine keeps text with zero bytes inside whole.
  return std::string_view(text, static_cast<size_t>(sqlite3_value_bytes(values_[column])));
}

bool Row::IsNull(int column) const { return sqlite3_value_type(values_[column]) == SQLITE_NULL; }

bool Row::IsText(int column) const { return sqlite3_value_type(values_[column]) == SQLITE_TEXT; }

bool Row::IsInteger(int column) const { return sqlite3_value_type(values_[column]) == SQLITE_INTEGER; }
bool Row::IsReal(int column) const { return sqlite3_value_type(values_[column]) == SQLITE_FLOAT; }

namespace {

void scanRow(sqlite3_context* ctx, int, sqlite3_value** args) {
  auto* target = static_cast<ScanTarget*>(sqlite3_value_pointer(args[0], kScanTargetType));
  if (target == nullptr) return sqlite3_result_error(ctx, "scan_row used outside a row scan", -1);
  try {
    // args[0] is the target, so the callback's column 0 is args[1].
    if (auto done = target->call(target->fn, Row(args + 1)); !done) {
      target->failure = std::move(done.error().text);
      return sqlite3_result_error(ctx, "scan_row failed", -1);
    }
  } catch (const std::exception& e) {
    // Nothing may unwind through the engine.
    target->failure = e.what();
    return sqlite3_result_error(ctx, "scan_row failed", -1);
  } catch (...) {
    target->failure = "scan_row failed";
    return sqlite3_result_error(ctx, "scan_row failed", -1);
  }
  // count() skips NULL, so a row must give some value here to be counted.
  sqlite3_result_int(ctx, 1);
}

}  // namespace

Result<std::unique_ptr<Connection>> Connection::Open(const std::string& path, bool foreignKeys) {
  sqlite3* db = nullptr;
  // NOMUTEX: the pool hands each connection to one thread at a time.
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
  const int rc = sqlite3_open_v2(path.c_str(), &db, flags, NoWaitVfsName());
  if (rc != SQLITE_OK) {
    std::string text = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    // A failed open can still leave a handle that must be closed, after its message has been
    // copied.
    sqlite3_close(db);
    return platform::Fail(std::move(text));
  }
  // Extended codes let callers tell constraint kinds apart if they need to;
  // the texts are the same either way.
  sqlite3_extended_result_codes(db, 1);
  WatchCommits(db);
  std::unique_ptr<Connection> conn(new Connection(db));
  if (auto s = conn->Exec("PRAGMA busy_timeout = 5000;"); !s) {
    return std::unexpected(std::move(s.error()));
  }
  if (foreignKeys) {
    if (auto s = conn->Exec("PRAGMA foreign_keys = 1;"); !s) {
      return std::unexpected(std::move(s.error()));
    }
  }
  return conn;
}

Connection::~Connection() {
  for (auto& [sql, cached] : cache_) sqlite3_finalize(cached.stmt);
  // close_v2 waits for any statement still out to be finalized.
  sqlite3_close_v2(db_);
}

Result<Statement> Connection::Prepare(std::string_view sql) {
  auto it = cache_.find(sql);
  if (it != cache_.end() && !it->second.busy) {
    it->second.busy = true;
    return Statement(it->second.stmt, &it->second.busy);
  }
  sqlite3_stmt* stmt = nullptr;
  // Only a statement that will go into the cache gets the long-lived hint; a private one is made
  // when the cached one is busy.
  const unsigned flags = it == cache_.end() ? SQLITE_PREPARE_PERSISTENT : 0;
  const int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), flags, &stmt,
                                    nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return platform::Fail(sqlite3_errmsg(db_));
  }
  // Blank or comment-only text prepares without error but gives no statement.
  if (stmt == nullptr) return platform::Fail("empty statement");
  if (it != cache_.end()) {
    // The cached one is in use further up the stack: this one is private.
    return Statement(stmt, nullptr);
  }
  auto [slot, inserted] = cache_.emplace(std::string(sql), Cached{stmt, true});
  // Map nodes stay put when the table grows, so this pointer to `busy` stays valid while other
  // statements are added.
  return Statement(stmt, &slot->second.busy);
}

Status Connection::Exec(std::string_view script) {
  const std::string text(script);  // sqlite3_exec wants a terminated string
  char* message = nullptr;
  const int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    std::string error = message != nullptr ? message : sqlite3_errmsg(db_);
    sqlite3_free(message);
    return platform::Fail(std::move(error));
  }
  return {};
}

int64_t Connection::LastInsertRowId() const { return sqlite3_last_insert_rowid(db_); }

std::string Connection::ErrorMessage() const { return sqlite3_errmsg(db_); }

void Connection::RearmBusyTimeout() { sqlite3_busy_timeout(db_, 5000); }

bool Connection::InTransaction() const { return sqlite3_get_autocommit(db_) == 0; }

Status Connection::RegisterFunction(const char* name, int args, SqlFunction fn) {
  // Names alone are compared: a second call with another function or argument count keeps the
  // first.
  for (const auto& known : functions_) {
    if (known == name) return {};
  }
  const int rc = sqlite3_create_function_v2(db_, name, args, SQLITE_UTF8 | SQLITE_DIRECTONLY, nullptr,
                                            fn, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return platform::Fail(sqlite3_errmsg(db_));
  functions_.emplace_back(name);
  return {};
}

Result<int64_t> Connection::scanRows(std::string_view columns, std::string_view from,
                                     Status (*call)(void*, const Row&), void* fn) {
  if (auto registered = RegisterFunction("scan_row", -1, &scanRow); !registered) {
    return std::unexpected(std::move(registered.error()));
  }
  std::string sql;
  sql.reserve(40 + columns.size() + from.size());
  // For columns "id, price" and from "companies" this gives SELECT count(scan_row(?, id, price))
  // FROM companies: an aggregate with one result row, so the single Step below runs the whole
  // scan. Both parts are pasted in as SQL text, not bound as values.
  sql.append("SELECT count(scan_row(?, ").append(columns).append(")) FROM ").append(from);
  auto stmt = Prepare(sql);
  if (!stmt) return std::unexpected(std::move(stmt.error()));
  ScanTarget target{call, fn, {}};
  stmt->BindPointer(1, &target, kScanTargetType);
  auto row = stmt->Step();
  // Looked at before the Step's own result, which would carry the generic text instead of the
  // callback's.
  if (!target.failure.empty()) return platform::Fail(std::move(target.failure));
  if (!row) return std::unexpected(std::move(row.error()));
  return *row ? stmt->ColumnInt(0) : 0;
}

Result<Transaction> Transaction::BeginImmediate(Connection& conn) {
  if (auto s = conn.Exec("BEGIN IMMEDIATE"); !s) return std::unexpected(std::move(s.error()));
  return Transaction(&conn);
}

Result<Transaction> Transaction::BeginRead(Connection& conn) {
  // Plain BEGIN takes no lock yet; the snapshot is fixed by the first read after it.
  if (auto s = conn.Exec("BEGIN"); !s) return std::unexpected(std::move(s.error()));
  return Transaction(&conn);
}

Transaction::~Transaction() {
  // The engine may already have rolled back on its own (some I/O errors do).
  if (conn_ != nullptr && conn_->InTransaction()) (void)conn_->Exec("ROLLBACK");
}

Status Transaction::Commit() {
  if (conn_ == nullptr) return platform::Fail("transaction already finished");
  // A failed COMMIT keeps conn_ set, so the destructor can still roll back; success clears it,
  // which also makes a second Commit fail.
  if (auto s = conn_->Exec("COMMIT"); !s) return s;
  conn_ = nullptr;
  return {};
}

}  // namespace database
