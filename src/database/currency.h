// Currencies: the reference rows that companies, positions and revenue
// entries point to.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "database/pool.h"
#include "model/currency.h"

namespace database {

// Stores a currency as given (no checks of its own) and returns its new id.
// A duplicate code fails with the engine's "UNIQUE constraint failed:
// currencies.code".
// With `accept`, the row is kept only when `accept` then passes; its
// failure undoes the insert and comes back unchanged.
[[nodiscard]] Result<int64_t> InsertCurrency(DB& db, const model::CurrencyInput& currency,
                                             const std::function<Status()>& accept = {});

// All currencies, ascending by code compared byte for byte.
[[nodiscard]] Result<std::vector<model::Currency>> GetAllCurrencies(DB& db);

// The currency with this id; "currency with id %d not found" when none.
[[nodiscard]] Result<model::Currency> GetCurrencyByID(DB& db, int64_t id);

// The currency with exactly this code (case-sensitive);
// "currency with code %q not found" when none.
[[nodiscard]] Result<model::Currency> GetCurrencyByCode(DB& db, std::string_view code);
// The same on a connection the caller already holds (inside a transaction).
[[nodiscard]] Result<model::Currency> GetCurrencyByCode(Connection& conn, std::string_view code);

}  // namespace database
