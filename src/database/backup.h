// A consistent copy of the whole database file, taken while others write.
#pragma once

#include <string>

#include "database/pool.h"

namespace database {

// Writes a copy of the database to `path` with VACUUM INTO, which reads one
// snapshot: writes committed before it started are in the copy, later ones
// are not. `path` must not exist or be an empty file; an existing file with
// content is refused by the engine and left as it is. Failures carry the
// engine's text.
[[nodiscard]] Status BackupInto(DB& db, const std::string& path);

}  // namespace database
