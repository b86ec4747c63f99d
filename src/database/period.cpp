#include "database/period.h"

#include <fmt/format.h>

#include <string>

#include "platform/timetext/stored.h"

namespace database {
namespace {

constexpr std::string_view kUpsertPeriod =
    "INSERT INTO periods (type, year, idx, start_date, end_date) VALUES (?, ?, ?, ?, ?) "
    "ON CONFLICT(type, year, idx) DO UPDATE SET start_date=excluded.start_date, "
    "end_date=excluded.end_date";
constexpr std::string_view kSelectPeriodID =
    "SELECT id FROM periods WHERE type = ? AND year = ? AND idx = ?";
constexpr std::string_view kSelectPeriodByID =
    "SELECT type, year, idx, start_date, end_date FROM periods WHERE id = ?";

std::unexpected<platform::Error> failWith(std::string_view prefix, const platform::Error& inner) {
  return platform::Fail(fmt::format("{}: {}", prefix, inner.text));
}

// Dates that do not have the date-only form read as the zero time.
Time readDate(std::string_view text) {
  return platform::timetext::ParseDate(text).value_or(Time());
}

}  // namespace

Status Insert(DB& db, model::Period& period) {
  const std::string start = platform::timetext::FormatDate(period.Start);
  const std::string end = platform::timetext::FormatDate(period.End);

  auto conn = db.Acquire();
  if (!conn) return failWith("upsert period", conn.error());

  {
    auto stmt = (*conn)->Prepare(kUpsertPeriod);
    if (!stmt) return failWith("upsert period", stmt.error());
    stmt->Bind(1, std::string_view(period.Type))
        .Bind(2, period.Year)
        .Bind(3, period.Index)
        .Bind(4, std::string_view(start))
        .Bind(5, std::string_view(end));
    if (auto ran = stmt->Run(); !ran) return failWith("upsert period", ran.error());
  }

  auto stmt = (*conn)->Prepare(kSelectPeriodID);
  if (!stmt) return failWith("select period", stmt.error());
  stmt->Bind(1, std::string_view(period.Type)).Bind(2, period.Year).Bind(3, period.Index);
  auto row = stmt->Step();
  if (!row) return failWith("select period", row.error());
  // The upsert just ran, so a missing row means another writer removed it.
  if (!*row) return platform::Fail("select period: no rows in result set");
  period.ID = stmt->ColumnInt(0);
  return {};
}

Result<model::Period> GetPeriodByID(DB& db, int64_t periodID) {
  auto conn = db.Acquire();
  if (!conn) return failWith("get period by id", conn.error());
  auto stmt = (*conn)->Prepare(kSelectPeriodByID);
  if (!stmt) return failWith("get period by id", stmt.error());
  stmt->Bind(1, periodID);
  auto row = stmt->Step();
  if (!row) return failWith("get period by id", row.error());
  if (!*row) return platform::Fail(fmt::format("period {} not found", periodID));

  model::Period p;
  p.ID = periodID;
  p.Type = stmt->ColumnText(0);
  p.Year = stmt->ColumnInt(1);
  p.Index = stmt->ColumnInt(2);
  p.Start = readDate(stmt->ColumnText(3));
  p.End = readDate(stmt->ColumnText(4));
  return p;
}

}  // namespace database
