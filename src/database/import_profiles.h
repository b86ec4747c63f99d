// The saved column mappings of the CSV import.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "database/pool.h"

namespace database {

struct ImportProfile {
  int64_t ID = 0;
  std::string Name;
  std::string Header;   // JSON list of the header cells it was made for
  std::string Mapping;  // JSON mapping
};

// Appends a profile and gives its id; a name taken already fails as a
// conflict "a profile named %q exists".
[[nodiscard]] Result<int64_t> InsertImportProfile(DB& db, const ImportProfile& profile);
// Every profile, by id.
[[nodiscard]] Result<std::vector<ImportProfile>> GetImportProfiles(DB& db);
// False when there is no such profile.
[[nodiscard]] Result<bool> DeleteImportProfile(DB& db, int64_t id);

}  // namespace database
