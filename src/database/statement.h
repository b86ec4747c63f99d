// A prepared SQLite statement: bind, step, read columns.
#pragma once

#include <concepts>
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

class Connection;

// A borrowed view of a statement that its Connection owns and caches by SQL
// text. When the Statement goes out of scope the underlying statement is
// reset and its bindings cleared, so the next user starts clean. Move-only;
// it must not outlive the connection lease it came from.
class Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  // Parameters are positional and count from 1. A binding that the engine
  // refuses (an index out of range) is reported by the next Step or Run.
  Statement& Bind(int index, int64_t value);
  Statement& Bind(int index, double value);
  // Text is copied; an empty view binds the empty text, never NULL.
  Statement& Bind(int index, std::string_view text);
  Statement& BindNull(int index);
  // Passes `pointer` to SQL functions of this statement (they read it with
  // sqlite3_value_pointer and the same `type`); SQL itself sees NULL. The
  // pointee must outlive the statement's use.
  Statement& BindPointer(int index, void* pointer, const char* type);
  // Binds a time in the stored text form "YYYY-MM-DD hh:mm:ss[.f]±hh:mm".
  Statement& Bind(int index, const Time& value);
  // Other integer types (int, unsigned, ...) bind as 64-bit integers.
  template <std::integral T>
  Statement& Bind(int index, T value) {
    return Bind(index, static_cast<int64_t>(value));
  }
  Statement& Bind(int index, const char* text) { return Bind(index, std::string_view(text)); }
  Statement& Bind(int index, const std::string& text) {
    return Bind(index, std::string_view(text));
  }

  // Runs one step: true when a row is ready, false when done. A failure
  // carries the engine's own text (sqlite3_errmsg).
  [[nodiscard]] Result<bool> Step();
  // Steps to the end, for statements that return no rows, then resets the
  // statement (bindings kept) so it can be bound and run again.
  [[nodiscard]] Status Run();
  // Rewinds the statement so it can be bound and stepped again; the
  // bindings are kept until rebound.
  void Reset();

  // Number of result columns (0 for statements that return no rows).
  int ColumnCount() const;
  // Columns count from 0. NULL reads as 0, 0.0 or the empty text.
  int64_t ColumnInt(int column) const;
  double ColumnDouble(int column) const;
  std::string ColumnText(int column) const;
  // A view into the engine's buffer, valid until the next Step or the end
  // of the Statement; saves a copy when the text is only inspected.
  std::string_view ColumnTextView(int column) const;
  bool ColumnIsNull(int column) const;
  bool ColumnIsReal(int column) const;
  // Reads a time column; only columns declared DATETIME, DATE or TIMESTAMP
  // (any letter case) are time columns. TEXT is read by the stored-text
  // layouts (zero time when none matches), INTEGER as Unix seconds
  // (milliseconds beyond ±1e12). REAL, NULL, BLOB and columns of any other
  // declared type fail.
  [[nodiscard]] Result<Time> ColumnTime(int column) const;

 private:
  friend class Connection;
  // `busy` is the cache slot's in-use flag, cleared when this ends; nullptr
  // means the Statement owns `stmt` and finalizes it instead.
  Statement(sqlite3_stmt* stmt, bool* busy) : stmt_(stmt), busy_(busy) {}
  void release();
  void noteBindResult(int rc);

  sqlite3_stmt* stmt_ = nullptr;
  bool* busy_ = nullptr;
  std::string bindError_;  // first refused binding, reported by Step
};

}  // namespace database
