/*
 * Wraps a prepared SQLite statement so that binding, stepping and column reads report trouble
 * through Result rather than raw return codes. Bind calls chain and store the first refusal in
 * bindError_; Step checks that before it touches the engine, and Run repeats Step until the rows
 * end. A moved-from Statement holds a null stmt_, which release() takes as nothing left to do.
 */
#include "database/statement.h"

#include <sqlite3.h>

#include <fmt/format.h>

#include "platform/ascii.h"
#include "platform/timetext/stored.h"

namespace database {
namespace {

// SQLite gives a null declared type for a result column that is an expression, such as coalesce(x,
// 0), so such a column never counts as a time.
bool isTimeType(const char* declared) {
  if (declared == nullptr) return false;
  const std::string_view d(declared);
  using platform::ascii::EqualsIgnoreCase;
  return EqualsIgnoreCase(d, "datetime") || EqualsIgnoreCase(d, "date") ||
         EqualsIgnoreCase(d, "timestamp");
}

// Builds the prefix of ColumnTime's errors, for example "column 6 (traded_at)". SQLite may return
// no name when memory runs out, hence the "?".
std::string columnLabel(sqlite3_stmt* stmt, int column) {
  const char* name = sqlite3_column_name(stmt, column);
  return fmt::format("column {} ({})", column, name ? name : "?");
}

}  // namespace

Statement::Statement(Statement&& other) noexcept
    : stmt_(other.stmt_), busy_(other.busy_), bindError_(std::move(other.bindError_)) {
  other.stmt_ = nullptr;
  other.busy_ = nullptr;
}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    // The statement held so far must be given back first, or its cache slot would stay marked
    // busy.
    release();
    stmt_ = other.stmt_;
    busy_ = other.busy_;
    bindError_ = std::move(other.bindError_);
    other.stmt_ = nullptr;
    other.busy_ = nullptr;
  }
  return *this;
}

Statement::~Statement() { release(); }

void Statement::release() {
  if (stmt_ == nullptr) return;
  if (busy_ != nullptr) {
    // A cached statement is rewound and unbound before its busy flag drops, so the slot is not
    // offered again while it still holds old values.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    *busy_ = false;
  } else {
    sqlite3_finalize(stmt_);
  }
  stmt_ = nullptr;
  busy_ = nullptr;
}

void Statement::noteBindResult(int rc) {
  // Keeps the first refusal, since later ones may only follow from it. The message is fetched at
  // once because the next SQLite call on the connection can replace it.
  if (rc != SQLITE_OK && bindError_.empty()) {
    bindError_ = sqlite3_errmsg(sqlite3_db_handle(stmt_));
  }
}

Statement& Statement::Bind(int index, int64_t value) {
  noteBindResult(sqlite3_bind_int64(stmt_, index, value));
  return *this;
}

Statement& Statement::Bind(int index, double value) {
  noteBindResult(sqlite3_bind_double(stmt_, index, value));
  return *this;
}

Statement& Statement::Bind(int index, std::string_view text) {
  // A null data pointer would bind NULL; the empty text must stay a text.
  const char* data = text.data() != nullptr ? text.data() : "";
  // SQLITE_TRANSIENT makes SQLite copy the text during the call, so the caller's buffer may go
  // away before Step.
  noteBindResult(sqlite3_bind_text64(stmt_, index, data, text.size(), SQLITE_TRANSIENT,
                                     SQLITE_UTF8));
  return *this;
}

Statement& Statement::BindNull(int index) {
  noteBindResult(sqlite3_bind_null(stmt_, index));
  return *this;
}

Statement& Statement::BindPointer(int index, void* pointer, const char* type) {
  noteBindResult(sqlite3_bind_pointer(stmt_, index, pointer, type, nullptr));
  return *this;
}

Statement& Statement::Bind(int index, const Time& value) {
  // The formatted text need last only until this call returns, thanks to the copy made by the text
  // overload.
  return Bind(index, std::string_view(platform::timetext::FormatStored(value)));
}

Result<bool> Statement::Step() {
  if (!bindError_.empty()) return platform::Fail(bindError_);
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return platform::Fail(sqlite3_errmsg(sqlite3_db_handle(stmt_)));
}

Status Statement::Run() {
  for (;;) {
    auto row = Step();
    if (!row || !*row) {
      // Reset comes on success and on failure alike: SQLite refuses new bindings on a statement
      // that is still in mid-run.
      Reset();
      if (!row) return std::unexpected(std::move(row.error()));
      return {};
    }
  }
}

void Statement::Reset() {
  sqlite3_reset(stmt_);
  bindError_.clear();
}

int Statement::ColumnCount() const { return sqlite3_column_count(stmt_); }

int64_t Statement::ColumnInt(int column) const { return sqlite3_column_int64(stmt_, column); }

double Statement::ColumnDouble(int column) const { return sqlite3_column_double(stmt_, column); }

std::string_view Statement::ColumnTextView(int column) const {
  // The text is asked for before its length, because this call may convert the value to UTF-8 and
  // sqlite3_column_bytes then counts the converted bytes.
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  if (text == nullptr) return {};
  return std::string_view(text, static_cast<size_t>(sqlite3_column_bytes(stmt_, column)));
}

std::string Statement::ColumnText(int column) const { return std::string(ColumnTextView(column)); }

bool Statement::ColumnIsNull(int column) const {
  return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

bool Statement::ColumnIsReal(int column) const {
  return sqlite3_column_type(stmt_, column) == SQLITE_FLOAT;
}

Result<Time> Statement::ColumnTime(int column) const {
  if (!isTimeType(sqlite3_column_decltype(stmt_, column))) {
    return platform::Fail(columnLabel(stmt_, column) + ": not a time column");
  }
  // The storage type is taken before any read of the value; after a conversion SQLite leaves the
  // reported type undefined.
  switch (sqlite3_column_type(stmt_, column)) {
    case SQLITE_TEXT:
      return platform::timetext::ParseStored(ColumnTextView(column));
    case SQLITE_INTEGER:
      return platform::timetext::FromStoredInteger(sqlite3_column_int64(stmt_, column));
    case SQLITE_FLOAT:
      return platform::Fail(columnLabel(stmt_, column) + ": a REAL value is not a time");
    case SQLITE_NULL:
      return platform::Fail(columnLabel(stmt_, column) + ": NULL is not a time");
    default:
      return platform::Fail(columnLabel(stmt_, column) + ": a BLOB value is not a time");
  }
}

}  // namespace database
