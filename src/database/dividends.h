// The dividend store: appending, listing, changing and removing dividends.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "database/connection.h"
#include "database/pool.h"
#include "database/statement.h"
#include "model/trade.h"

namespace database {

inline constexpr std::string_view kInsertDividend =
    "INSERT INTO dividends (symbol, currency_code, product, value, tax_amount, tax_rate, "
    "net_value, payment_date) VALUES (?, ?, ?, ?, ?, ?, ?, ?)";

// Binds the eight columns of one dividend, in kInsertDividend's order, at
// parameters 1 to 8.
void BindDividend(Statement& stmt, const model::Dividend& d);
// Reads the eight columns of one dividend, in kInsertDividend's order, from
// columns from to from + 7 of a result row.
[[nodiscard]] Result<model::Dividend> ReadDividend(const Statement& row, int from = 0);

// Appends one dividend; a refusal carries the engine's text.
[[nodiscard]] Status InsertDividend(DB& db, const model::Dividend& dividend);

// Every stored dividend, by payment date (the instant; equal instants in
// the order they were stored). A failure carries the engine's text.
[[nodiscard]] Result<std::vector<model::Dividend>> GetDividends(Connection& conn);
[[nodiscard]] Result<std::vector<model::Dividend>> GetDividends(DB& db);

struct DividendRecord {
  int64_t ID = 0;
  model::Dividend Dividend;
};

// Every dividend with its id, by id.
[[nodiscard]] Result<std::vector<DividendRecord>> GetDividendRecords(DB& db);
// Replaces or removes the dividend `id`; false (and no change) when there
// is no such dividend. Failures carry the engine's text.
[[nodiscard]] Result<bool> UpdateDividend(DB& db, int64_t id, const model::Dividend& dividend);
[[nodiscard]] Result<bool> DeleteDividend(DB& db, int64_t id);

}  // namespace database
