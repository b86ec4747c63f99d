// Revenue categories of a company: names unique per company, optional parent.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "database/pool.h"
#include "model/revenue.h"
#include "platform/error.h"

namespace database {

// Creates the category, or updates the parent of the company's category of
// that name (an absent or 0 ParentID clears it). category.ID is not used.
// Failures: "failed to insert: <check>", "failed to check company: <lookup>",
// "company <id> not found", "failed to check parent category: <lookup>",
// "upsert category: <engine text>".
[[nodiscard]] Status InsertCategory(DB& db, const model::RevenueCategory& category);

// The names of the company's categories in the engine's row order; empty for
// a company without categories or without a row. A failure the engine
// reports after rows have been read is not looked at.
[[nodiscard]] Result<std::vector<std::string>> GetCategoriesByCompanyID(DB& db, int64_t companyID);

// The category `categoryID` when it belongs to `companyID`. Failures:
// "category <id> not found for company <id>", "get category by id: <engine text>".
[[nodiscard]] Result<model::RevenueCategory> GetCategoryByID(DB& db, int64_t companyID,
                                                             int64_t categoryID);

// The company's category named exactly `name` (byte for byte). Failures:
// "category <quoted name> not found for company <id>",
// "get category by name: <engine text>".
[[nodiscard]] Result<model::RevenueCategory> GetCategoryByName(DB& db, int64_t companyID,
                                                               std::string_view name);

}  // namespace database
