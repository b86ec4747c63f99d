// The -backup option: a copy of app.db for cron jobs, without serving.
#pragma once

#include <string>

namespace app {

// Copies the database at `source` (a path, normally "./app.db") to
// `target` and returns the exit status: 0 after "Backup written to %s" on
// standard output; otherwise one fatal log line and status 1 — when there
// is no database at `source`, when `target` exists (it is never
// overwritten) or when the copy fails (a partial copy is removed).
int RunBackup(const std::string& source, const std::string& target);

}  // namespace app
