// The acquire -> prepare -> bind -> step -> read loop of the stores, once.
//
// Every helper takes the SQL text, a `bind(Statement&)` that sets the
// parameters (NoBind for none) and, where rows are read, a
// `read(const Statement&)` that turns the current row into a record (or a
// Result of one, when reading can fail). `prefix` names the step for the
// failure text: a failure reads "<prefix>: <text>", or just the text when
// the prefix is empty. The DB& forms lease a connection for the one call
// (a failed lease is prefixed the same way); the Connection& forms use the
// caller's, inside a transaction for instance.
#pragma once

#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "database/connection.h"
#include "database/pool.h"
#include "platform/error.h"

namespace database {

// `inner` behind "prefix: ", or `inner` unchanged when `prefix` is empty.
[[nodiscard]] std::unexpected<platform::Error> FailWith(std::string_view prefix,
                                                        platform::Error inner);

namespace query_detail {

// The record type a reader yields, and whether it yields a Result of it.
template <class T>
struct Yield {
  using type = T;
  static constexpr bool kFallible = false;
};
template <class T>
struct Yield<Result<T>> {
  using type = T;
  static constexpr bool kFallible = true;
};
template <class Read>
using YieldOf = Yield<std::remove_cvref_t<std::invoke_result_t<Read&, const Statement&>>>;

// Calls `read` on the row and hands the record to `take`; a reader's
// failure comes back as it is.
template <class Read, class Take>
Status readRow(Read& read, const Statement& row, Take&& take) {
  if constexpr (YieldOf<Read>::kFallible) {
    auto record = read(row);
    if (!record) return std::unexpected(std::move(record.error()));
    take(std::move(*record));
  } else {
    take(read(row));
  }
  return {};
}

}  // namespace query_detail

// Every row of `sql` as a record, in the engine's order. On any failure
// (preparing, stepping, reading a row) no list comes back, only the
// prefixed failure.
template <class Bind, class Read>
[[nodiscard]] Result<std::vector<typename query_detail::YieldOf<Read>::type>> QueryAll(
    Connection& conn, std::string_view sql, Bind&& bind, Read&& read,
    std::string_view prefix = {}) {
  std::vector<typename query_detail::YieldOf<Read>::type> records;
  auto done = conn.ForEachRow(sql, bind, [&](const Statement& row) {
    return query_detail::readRow(read, row, [&](auto&& r) { records.push_back(std::move(r)); });
  });
  if (!done) return FailWith(prefix, std::move(done.error()));
  return records;
}

template <class Bind, class Read>
[[nodiscard]] Result<std::vector<typename query_detail::YieldOf<Read>::type>> QueryAll(
    DB& db, std::string_view sql, Bind&& bind, Read&& read, std::string_view prefix = {}) {
  auto conn = db.Acquire();
  if (!conn) return FailWith(prefix, std::move(conn.error()));
  return QueryAll(**conn, sql, bind, read, prefix);
}

// The first row of `sql` as a record, or std::nullopt when there is no row
// (no failure). Rows after the first are not stepped to. Failures as for
// QueryAll.
template <class Bind, class Read>
[[nodiscard]] Result<std::optional<typename query_detail::YieldOf<Read>::type>> QueryOne(
    Connection& conn, std::string_view sql, Bind&& bind, Read&& read,
    std::string_view prefix = {}) {
  using Record = typename query_detail::YieldOf<Read>::type;
  auto stmt = conn.Prepare(sql);
  if (!stmt) return FailWith(prefix, std::move(stmt.error()));
  bind(*stmt);
  auto more = stmt->Step();
  if (!more) return FailWith(prefix, std::move(more.error()));
  if (!*more) return std::optional<Record>();
  std::optional<Record> record;
  auto got = query_detail::readRow(read, std::as_const(*stmt),
                                   [&](auto&& r) { record.emplace(std::move(r)); });
  if (!got) return FailWith(prefix, std::move(got.error()));
  return record;
}

template <class Bind, class Read>
[[nodiscard]] Result<std::optional<typename query_detail::YieldOf<Read>::type>> QueryOne(
    DB& db, std::string_view sql, Bind&& bind, Read&& read, std::string_view prefix = {}) {
  auto conn = db.Acquire();
  if (!conn) return FailWith(prefix, std::move(conn.error()));
  return QueryOne(**conn, sql, bind, read, prefix);
}

// Runs `sql` to its end, rows ignored. A failure is prefixed; what the
// statement changed before failing is the engine's to keep or undo (one
// statement is atomic on its own).
template <class Bind>
[[nodiscard]] Status Execute(Connection& conn, std::string_view sql, Bind&& bind,
                             std::string_view prefix = {}) {
  auto stmt = conn.Prepare(sql);
  if (!stmt) return FailWith(prefix, std::move(stmt.error()));
  bind(*stmt);
  if (auto ran = stmt->Run(); !ran) return FailWith(prefix, std::move(ran.error()));
  return {};
}

template <class Bind>
[[nodiscard]] Status Execute(DB& db, std::string_view sql, Bind&& bind,
                             std::string_view prefix = {}) {
  auto conn = db.Acquire();
  if (!conn) return FailWith(prefix, std::move(conn.error()));
  return Execute(**conn, sql, bind, prefix);
}

// Execute for an INSERT, then the new row's id, read on the same
// connection. Nothing is inserted on failure.
template <class Bind>
[[nodiscard]] Result<int64_t> ExecuteInsert(DB& db, std::string_view sql, Bind&& bind,
                                            std::string_view prefix = {}) {
  auto conn = db.Acquire();
  if (!conn) return FailWith(prefix, std::move(conn.error()));
  if (auto ran = Execute(**conn, sql, bind, prefix); !ran) return std::unexpected(std::move(ran.error()));
  return (*conn)->LastInsertRowId();
}

// ExecuteInsert whose row must also pass `accept` (a Status()): it runs
// after the insert, inside the insert's transaction, and its failure undoes
// the insert and comes back unchanged. Checks of the caller's own thus see
// only rows the engine takes.
template <class Bind, class Accept>
[[nodiscard]] Result<int64_t> ExecuteInsertIf(DB& db, std::string_view sql, Bind&& bind, Accept&& accept,
                                              std::string_view prefix = {}) {
  auto conn = db.Acquire();
  if (!conn) return FailWith(prefix, std::move(conn.error()));
  auto tx = Transaction::BeginImmediate(**conn);
  if (!tx) return FailWith(prefix, std::move(tx.error()));
  if (auto ran = Execute(**conn, sql, bind, prefix); !ran) return std::unexpected(std::move(ran.error()));
  const int64_t id = (*conn)->LastInsertRowId();
  if (auto accepted = accept(); !accepted) return std::unexpected(std::move(accepted.error()));
  if (auto committed = tx->Commit(); !committed) return FailWith(prefix, std::move(committed.error()));
  return id;
}

}  // namespace database
