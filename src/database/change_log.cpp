#include "database/change_log.h"

#include <algorithm>
#include <string_view>

#include "database/query.h"

namespace database {
namespace {

constexpr std::string_view kSelectChanges =
    "SELECT DISTINCT tbl, key FROM change_log WHERE seq > ?";
// Each bound its own query: the engine finds a lone min() or max() at an
// end of the key, but both in one query scan the whole log.
constexpr std::string_view kSelectBounds =
    "SELECT coalesce((SELECT min(seq) FROM change_log), 1), coalesce((SELECT max(seq) FROM change_log), 0)";
constexpr std::string_view kPrune = "DELETE FROM change_log WHERE seq <= ?";
constexpr std::string_view kBeginQuiet = "INSERT INTO change_log_quiet (on_) VALUES (1)";
constexpr std::string_view kEndQuiet =
    "DELETE FROM change_log_quiet; INSERT INTO change_log (tbl, key) VALUES ('bulk', '')";
// Whether the log hears of every change: the triggers that fill it (one
// missing, dropped by hand or a file from elsewhere, and it does not), and
// no stilling row in sight (only a bulk write's own transaction holds one;
// one seen from outside was left behind and stills them for everyone).
constexpr std::string_view kHearing =
    "SELECT (SELECT count(*) FROM sqlite_schema WHERE type = 'trigger' AND name GLOB '*_changed_*'), "
    "EXISTS (SELECT 1 FROM change_log_quiet)";

}  // namespace

Result<Changes> ChangesSince(Connection& conn, int64_t since) {
  Changes out;
  int64_t first = 1;
  auto bounds = conn.ForEachRow(kSelectBounds, NoBind, [&](const Statement& row) {
    first = row.ColumnInt(0);
    out.through = row.ColumnInt(1);
  });
  if (!bounds) return std::unexpected(std::move(bounds.error()));
  // Seqs only grow and only the oldest rows are ever removed, so a gap
  // right after `since` or a log behind it means changes went missing.
  int64_t triggers = 0;
  bool quiet = false;
  auto hearing = conn.ForEachRow(kHearing, NoBind, [&](const Statement& row) {
    triggers = row.ColumnInt(0);
    quiet = row.ColumnInt(1) != 0;
  });
  if (!hearing) return std::unexpected(std::move(hearing.error()));
  out.complete = since >= first - 1 && out.through >= since && triggers >= kChangeLogTriggers &&
                 out.through - since <= kChangesReadApart && !quiet;
  if (!out.complete || out.through == since) return out;
  auto done = conn.ForEachRow(
      kSelectChanges, [&](Statement& stmt) { stmt.Bind(1, since); },
      [&](const Statement& row) { out.changes.push_back(Change{row.ColumnText(0), row.ColumnText(1)}); });
  if (!done) return std::unexpected(std::move(done.error()));
  return out;
}

Result<int64_t> LastChange(Connection& conn) {
  int64_t last = 0;
  auto done = conn.ForEachRow(kSelectBounds, NoBind, [&](const Statement& row) { last = row.ColumnInt(1); });
  if (!done) return std::unexpected(std::move(done.error()));
  return last;
}

Status BeginQuietWrite(Connection& conn) { return Execute(conn, kBeginQuiet, NoBind, ""); }

Status EndQuietWrite(Connection& conn) { return conn.Exec(kEndQuiet); }

Status PruneChanges(Connection& conn, const Changes& seen) {
  if (seen.through <= 2 * kChangesKept) return {};
  // Cheap to ask: the bounds come from the ends of the seq index.
  int64_t first = 1;
  auto bounds = conn.ForEachRow(kSelectBounds, NoBind, [&](const Statement& row) { first = row.ColumnInt(0); });
  if (!bounds) return bounds;
  if (seen.through - first < 2 * kChangesKept) return {};
  // At most kChangesPruned rows a call: a log grown by a bulk write of
  // another program shrinks over many writes, none of them waiting long.
  const int64_t upTo = std::min(seen.through - kChangesKept, first + kChangesPruned - 1);
  return Execute(conn, kPrune, [&](Statement& stmt) { stmt.Bind(1, upTo); }, "");
}

}  // namespace database
