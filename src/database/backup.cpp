/*
 * Copies the database through a single prepared statement on one pooled connection, with the
 * target path bound as a parameter, not spliced into the SQL.
 */
#include "database/backup.h"

#include <utility>

#include "database/connection.h"

namespace database {

Status BackupInto(DB& db, const std::string& path) {
  auto conn = db.Acquire();
  if (!conn) return std::unexpected(std::move(conn.error()));
  auto stmt = (*conn)->Prepare("VACUUM INTO ?");
  if (!stmt) return std::unexpected(std::move(stmt.error()));
  stmt->Bind(1, path);
  return stmt->Run();
}

}  // namespace database
