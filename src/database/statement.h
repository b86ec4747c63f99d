// A prepared SQLite statement: bind, step, read columns.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/timetext/time.h"

struct sqlite3_stmt;

namespace database {

using platform::Result;
using platform::Status;
using platform::timetext::Time;

// A borrowed view of a statement that its Connection owns and caches by SQL
// text. When the Statement goes out of scope the underlying statement is
// reset and its bindings cleared, so the next user starts clean. Move-only;
// it must not outlive the connection lease it came from.
class Statement {
 public:
  explicit Statement(sqlite3_stmt* stmt) : stmt_(stmt) {}
  Statement(Statement&& other) noexcept : stmt_(other.stmt_) { other.stmt_ = nullptr; }
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Parameters are positional and count from 1.
  Statement& Bind(int index, int64_t value);
  Statement& Bind(int index, double value);
  Statement& Bind(int index, std::string_view text);
  Statement& BindNull(int index);
  // Binds a time in the stored text form "YYYY-MM-DD hh:mm:ss[.f]±hh:mm".
  Statement& Bind(int index, const Time& value);

  // Runs one step: true when a row is ready, false when done. A failure
  // carries the engine's own text (sqlite3_errmsg).
  [[nodiscard]] Result<bool> Step();
  // Steps to the end, for statements that return no rows.
  [[nodiscard]] Status Run();

  // Columns count from 0.
  int64_t ColumnInt(int column) const;
  double ColumnDouble(int column) const;
  std::string ColumnText(int column) const;
  bool ColumnIsNull(int column) const;
  // Reads a time column: TEXT by the stored-text layouts (zero time when none
  // matches), INTEGER as Unix seconds (milliseconds beyond ±1e12); REAL and
  // NULL fail.
  [[nodiscard]] Result<Time> ColumnTime(int column) const;

 private:
  sqlite3_stmt* stmt_;
};

}  // namespace database
