/*
 * Import profiles are added, listed and deleted here, with header and mapping handled as plain
 * text that is not parsed. Insert and delete both end in RETURNING id and run through QueryOne, so
 * whether a row comes back tells if anything changed.
 */
#include "database/import_profiles.h"

#include <fmt/format.h>

#include "database/query.h"
#include "platform/quote.h"
#include "platform/timetext/time.h"

namespace database {
namespace {

// A taken name makes the insert do nothing and return no row, instead of raising a constraint
// error.
constexpr std::string_view kInsertProfile =
    "INSERT INTO import_profiles (name, header, mapping, created_at) VALUES (?, ?, ?, ?) "
    "ON CONFLICT(name) DO NOTHING RETURNING id";
constexpr std::string_view kSelectProfiles = "SELECT id, name, header, mapping FROM import_profiles ORDER BY id";
constexpr std::string_view kDeleteProfile = "DELETE FROM import_profiles WHERE id = ? RETURNING id";

}  // namespace

Result<int64_t> InsertImportProfile(DB& db, const ImportProfile& p) {
  auto id = QueryOne(
      db, kInsertProfile,
      [&](Statement& s) {
        s.Bind(1, p.Name);
        s.Bind(2, p.Header);
        s.Bind(3, p.Mapping);
        // The creation time is taken at the insert; the caller's p.ID is not used.
        s.Bind(4, platform::timetext::Time::Now());
      },
      [](const Statement& row) { return row.ColumnInt(0); });
  if (!id) return std::unexpected(std::move(id.error()));
  // No engine error but no id either means the name was taken.
  if (!id->has_value()) {
    return platform::Fail(platform::ErrorKind::Conflict,
                          fmt::format("a profile named {} exists", platform::Quote(p.Name)), "name");
  }
  return **id;
}

Result<std::vector<ImportProfile>> GetImportProfiles(DB& db) {
  return QueryAll(db, kSelectProfiles, NoBind, [](const Statement& row) {
    // The fields are filled by position, so the SELECT's column order must match the struct's.
    return ImportProfile{row.ColumnInt(0), row.ColumnText(1), row.ColumnText(2), row.ColumnText(3)};
  });
}

Result<bool> DeleteImportProfile(DB& db, int64_t id) {
  auto found = QueryOne(db, kDeleteProfile, [&](Statement& s) { s.Bind(1, id); },
                        [](const Statement& row) { return row.ColumnInt(0); });
  if (!found) return std::unexpected(std::move(found.error()));
  return found->has_value();
}

}  // namespace database
