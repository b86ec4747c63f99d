// The ten tables and their creation at start-up.
#pragma once

#include <string_view>

#include "database/pool.h"

namespace database {

// The whole schema as one script of "CREATE TABLE IF NOT EXISTS" statements.
// Running it on a file that already holds the tables changes nothing.
extern const std::string_view kSchema;

// Runs kSchema as one call on one connection, each statement committing on
// its own, and prints "Tables ready" on standard output. On any failure it
// ends the process with the log line "Failed to create tables:<engine text>"
// and exit status 1; tables made before the failing statement remain.
void InitDB(DB& db);

}  // namespace database
