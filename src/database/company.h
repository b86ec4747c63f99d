// Companies, always read together with their currency row.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "database/connection.h"
#include "database/pool.h"
#include "model/company.h"

namespace database {

// The company with this id, or std::nullopt when there is none (not a
// failure). A failing statement gives "query company: <engine text>".
[[nodiscard]] Result<std::optional<model::Company>> GetCompanyByID(DB& db, int64_t id);

// The company with exactly this symbol, or std::nullopt; failures as above.
[[nodiscard]] Result<std::optional<model::Company>> GetCompanyBySymbol(DB& db,
                                                                       std::string_view symbol);
// The same on a connection the caller already holds (inside a transaction).
[[nodiscard]] Result<std::optional<model::Company>> GetCompanyBySymbol(Connection& conn,
                                                                       std::string_view symbol);

// Stores a company and returns its new id. A CurrencyID of 0 is resolved
// from CurrencyCode ("no currency reference" when that is empty too,
// "could not get currency: %s" when the lookup fails); a non-zero
// CurrencyID is used as it is and CurrencyCode ignored. A refused insert
// gives "failed to insert: <engine text>". Nothing is written on failure.
// With `accept`, the row is kept only when `accept` then passes; its
// failure undoes the insert and comes back unchanged.
[[nodiscard]] Result<int64_t> AddCompany(DB& db, const model::CompanyInput& company,
                                         const std::function<Status()>& accept = {});

// All companies, in the order the engine returns them.
[[nodiscard]] Result<std::vector<model::Company>> GetAllCompanies(DB& db);
[[nodiscard]] Result<std::vector<model::Company>> GetAllCompanies(Connection& conn);

}  // namespace database
