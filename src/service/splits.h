// Recording, listing and removing stock splits. Every change rebuilds the
// positions, which count the splits.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/market.h"
#include "platform/error.h"
#include "service/service.h"

namespace service {

// Checks the split (model::Split::Validate), stores it, rebuilds the
// positions; gives the new id.
[[nodiscard]] Result<int64_t> AddSplit(Service& svc, const model::Split& split);

// The splits of one symbol, or of all when none is named, by date.
[[nodiscard]] Result<std::vector<model::Split>> Splits(Service& svc, const std::optional<std::string>& symbol);

// Removes the split `id` and rebuilds the positions; gives whether the
// rebuild succeeded. "split <id> not found" when there is none.
[[nodiscard]] Result<bool> DeleteSplit(Service& svc, int64_t id);

}  // namespace service
