// Recording companies and their revenue figures.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/company.h"
#include "model/currency.h"
#include "model/revenue.h"
#include "platform/error.h"
#include "service/service.h"

namespace service {

// Stores the company (within the input limits) and gives its id. Its price,
// when positive, becomes the symbol's first stored price, and the positions
// are rebuilt, since the new company lets its trades' positions be stored.
[[nodiscard]] Result<int64_t> AddCompany(Service& svc, const model::CompanyInput& in);

// Stores the currency and gives its id. The store's refusals come back as
// internal failures with its text; the limits refuse only a row the store
// takes, and leave nothing behind.
[[nodiscard]] Result<int64_t> AddCurrency(Service& svc, const model::CurrencyInput& in);

// Stores one revenue entry, with its period and category made on the way.
[[nodiscard]] Status AddRevenueEntry(Service& svc, model::RevenueInsert& rev);

// The names of the company's revenue categories; an unknown company is
// the caller's mistake.
[[nodiscard]] Result<std::vector<std::string>> CategoryNames(Service& svc, int64_t companyID);

}  // namespace service
