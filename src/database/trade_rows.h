// The stored form of one trade and one dividend: the insert statements and
// the binding of a record's columns to them, for every store that writes
// these tables.
#pragma once

#include <string_view>

#include "database/statement.h"
#include "model/trade.h"

namespace database {

inline constexpr std::string_view kInsertTrade =
    "INSERT INTO trades (symbol, currency_code, shares, product, type, price, traded_at) "
    "VALUES (?, ?, ?, ?, ?, ?, ?)";
// The parameters one trade takes in kInsertTrade.
inline constexpr int kTradeColumns = 7;
inline constexpr std::string_view kInsertDividend =
    "INSERT INTO dividends (symbol, currency_code, product, value, tax_amount, tax_rate, "
    "net_value, payment_date) VALUES (?, ?, ?, ?, ?, ?, ?, ?)";

// Binds the seven columns of one trade, in kInsertTrade's order, at
// parameters from + 1 to from + 7.
void BindTrade(Statement& stmt, const model::Trade& t, int from = 0);
// Reads the seven columns of one trade, in kInsertTrade's order, from
// columns from to from + 6 of a result row.
[[nodiscard]] Result<model::Trade> ReadTrade(const Statement& row, int from = 0);
// Reads the eight columns of one dividend, in kInsertDividend's order, from
// columns from to from + 7 of a result row.
[[nodiscard]] Result<model::Dividend> ReadDividend(const Statement& row, int from = 0);
// Binds the eight columns of one dividend, in kInsertDividend's order, at
// parameters 1 to 8.
void BindDividend(Statement& stmt, const model::Dividend& d);

}  // namespace database
