// The details of each company (name, quote ticker, sector, country, asset
// class), kept beside the companies table.
#pragma once

#include <string_view>
#include <vector>

#include "database/pool.h"
#include "model/company_details.h"

namespace database {

// Replaces the details of the company with `symbol` by `details` (its
// Symbol is not read). False, and nothing stored, when no company has the
// symbol. A failure carries the engine's text.
[[nodiscard]] Result<bool> PutCompanyDetails(DB& db, std::string_view symbol, const model::CompanyDetails& details);

// Every company with its details, by company id; fields never set are
// empty.
[[nodiscard]] Result<std::vector<model::CompanyDetails>> GetCompanyDetails(DB& db);

}  // namespace database
