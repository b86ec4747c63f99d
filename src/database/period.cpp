/*
 * Writes and reads rows of the periods table, turning the two dates into date-only text on the way
 * in and back into times on the way out. Insert runs an upsert and then a lookup by the same type,
 * year and index to learn the row's id, both on one leased connection. GetPeriodByID goes the
 * other way, from that id to a filled period.
 */
#include "database/period.h"

#include <fmt/format.h>

#include <string>

#include "database/query.h"
#include "platform/timetext/stored.h"

namespace database {
namespace {

// DO UPDATE rewrites the existing row, so its id survives a repeated insert; SQLite accepts the
// clause only when a unique index covers exactly these three columns.
constexpr std::string_view kUpsertPeriod =
    "INSERT INTO periods (type, year, idx, start_date, end_date) VALUES (?, ?, ?, ?, ?) "
    "ON CONFLICT(type, year, idx) DO UPDATE SET start_date=excluded.start_date, "
    "end_date=excluded.end_date";
constexpr std::string_view kSelectPeriodID =
    "SELECT id FROM periods WHERE type = ? AND year = ? AND idx = ?";
constexpr std::string_view kSelectPeriodByID =
    "SELECT type, year, idx, start_date, end_date FROM periods WHERE id = ?";

// Dates that do not have the date-only form read as the zero time.
Time readDate(std::string_view text) {
  return platform::timetext::ParseDate(text).value_or(Time());
}

}  // namespace

Status Insert(DB& db, model::Period& period) {
  const std::string start = platform::timetext::FormatDate(period.Start);
  const std::string end = platform::timetext::FormatDate(period.End);

  auto conn = db.Acquire();
  if (!conn) return FailWith("upsert period", std::move(conn.error()));
  auto upserted = Execute(**conn, kUpsertPeriod, [&](Statement& s) {
    s.Bind(1, std::string_view(period.Type))
        .Bind(2, period.Year)
        .Bind(3, period.Index)
        .Bind(4, std::string_view(start))
        .Bind(5, std::string_view(end));
  }, "upsert period");
  if (!upserted) return upserted;

  // The id is looked up by key because SQLite's last insert rowid does not change when the upsert
  // takes its update branch.
  auto id = QueryOne(**conn, kSelectPeriodID, [&](Statement& s) {
    s.Bind(1, std::string_view(period.Type)).Bind(2, period.Year).Bind(3, period.Index);
  }, [](const Statement& row) { return row.ColumnInt(0); }, "select period");
  if (!id) return std::unexpected(std::move(id.error()));
  // The upsert just ran, so a missing row means another writer removed it.
  if (!*id) return platform::Fail("select period: no rows in result set");
  period.ID = **id;
  return {};
}

Result<model::Period> GetPeriodByID(DB& db, int64_t periodID) {
  auto found = QueryOne(db, kSelectPeriodByID, [periodID](Statement& s) { s.Bind(1, periodID); },
                        [periodID](const Statement& row) {
                          // Columns are read by position, so these indexes must follow the order
                          // in kSelectPeriodByID; the id is not selected and comes from the
                          // argument.
                          model::Period p;
                          p.ID = periodID;
                          p.Type = row.ColumnText(0);
                          p.Year = row.ColumnInt(1);
                          p.Index = row.ColumnInt(2);
                          p.Start = readDate(row.ColumnText(3));
                          p.End = readDate(row.ColumnText(4));
                          return p;
                        }, "get period by id");
  if (!found) return std::unexpected(std::move(found.error()));
  if (!*found) return platform::NotFound(fmt::format("period {}", periodID));
  return std::move(**found);
}

}  // namespace database
