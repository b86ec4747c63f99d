/*
 * Inserts, lists and deletes stock splits. The DB overloads of insert and list lease a connection
 * and pass it on to the Connection ones, which can also run inside a caller's transaction.
 * Failures come back without a step prefix, since the query helpers are given none.
 */
#include "database/splits.h"

#include <utility>

#include "database/query.h"
#include "database/statement.h"

namespace database {
namespace {

constexpr std::string_view kInsertSplit =
    "INSERT INTO splits (symbol, date, ratio_from, ratio_to) VALUES (?, ?, ?, ?)";
constexpr std::string_view kSelectSplits =
    "SELECT id, symbol, date, ratio_from, ratio_to FROM splits ORDER BY date, id";
constexpr std::string_view kSelectSymbolSplits =
    "SELECT id, symbol, date, ratio_from, ratio_to FROM splits WHERE symbol = ? ORDER BY date, id";
constexpr std::string_view kDeleteSplit = "DELETE FROM splits WHERE id = ? RETURNING id";

}  // namespace

Result<int64_t> InsertSplit(DB& db, const model::Split& split) {
  auto conn = db.Acquire();
  if (!conn) return std::unexpected(std::move(conn.error()));
  return InsertSplit(**conn, split);
}

Result<int64_t> InsertSplit(Connection& conn, const model::Split& split) {
  auto done = Execute(conn, kInsertSplit, [&](Statement& stmt) {
    // Offset 0 for every row keeps ORDER BY date in order of time, whatever offset split.Date came
    // with.
    stmt.Bind(1, split.Symbol).Bind(2, split.Date.In(0)).Bind(3, split.From).Bind(4, split.To);
  });
  if (!done) return std::unexpected(std::move(done.error()));
  // This is the id of the connection's latest insert, so read it before conn inserts anything
  // else.
  return conn.LastInsertRowId();
}

Result<std::vector<model::Split>> GetSplits(DB& db, std::optional<std::string_view> symbol) {
  auto conn = db.Acquire();
  if (!conn) return std::unexpected(std::move(conn.error()));
  return GetSplits(**conn, symbol);
}

Result<std::vector<model::Split>> GetSplits(Connection& conn, std::optional<std::string_view> symbol) {
  return QueryAll(
      conn, symbol ? kSelectSymbolSplits : kSelectSplits,
      [&](Statement& stmt) {
        if (symbol) stmt.Bind(1, *symbol);
      },
      [](const Statement& row) -> Result<model::Split> {
        auto date = row.ColumnTime(2);
        // One unreadable date fails the whole list instead of leaving that split out.
        if (!date) return std::unexpected(std::move(date.error()));
        return model::Split{.ID = row.ColumnInt(0),
                            .Symbol = row.ColumnText(1),
                            .Date = *date,
                            .From = row.ColumnInt(3),
                            .To = row.ColumnInt(4)};
      });
}

Result<bool> DeleteSplit(DB& db, int64_t id) {
  auto conn = db.Acquire();
  if (!conn) return std::unexpected(std::move(conn.error()));
  auto stmt = (*conn)->Prepare(kDeleteSplit);
  if (!stmt) return std::unexpected(std::move(stmt.error()));
  stmt->Bind(1, id);
  auto row = stmt->Step();
  if (!row) return std::unexpected(std::move(row.error()));
  // RETURNING yields a row only when one was deleted, so no row means an unknown id.
  if (!*row) return false;
  // Stepping past the row lets the statement finish; outside a transaction SQLite commits it only
  // then, so a failure here must be reported.
  if (auto rest = stmt->Step(); !rest) return std::unexpected(std::move(rest.error()));
  return true;
}

}  // namespace database
