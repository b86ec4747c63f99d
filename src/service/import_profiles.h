// Saved import mappings ("profiles"): one per broker file layout, with the
// header it was made for so that a new file can find its profile.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "database/import_profiles.h"
#include "platform/error.h"
#include "service/service.h"
#include "service/trade_import.h"

namespace service {

// Checks the name (1 to 100 characters) and stores the profile; gives its
// id. The mapping is kept in the form ImportMappingJson writes.
[[nodiscard]] Result<int64_t> SaveImportProfile(Service& svc, std::string name, const ImportMapping& mapping,
                                                const std::vector<std::string>& header);
[[nodiscard]] Result<std::vector<database::ImportProfile>> ImportProfiles(Service& svc);
// "import profile %d not found" when there is none.
[[nodiscard]] Status DeleteImportProfile(Service& svc, int64_t id);
// The mapping of profile `id`.
[[nodiscard]] Result<ImportMapping> ImportProfileMapping(Service& svc, int64_t id);

}  // namespace service
