/*
 * Stores and loads trade fees under the convention that a missing row means a fee of 0. The
 * writers leave committing to the caller, so after a failure the caller must drop its transaction
 * to undo rows already written. Binding trouble needs no check of its own, as Run returns it.
 */
#include "database/trade_fee_rows.h"

#include <utility>

namespace database {
namespace {

constexpr std::string_view kDeleteFee = "DELETE FROM trade_fees WHERE trade_id = ?";
constexpr std::string_view kUpsertFee =
    "INSERT INTO trade_fees (trade_id, fee) VALUES (?, ?) "
    "ON CONFLICT(trade_id) DO UPDATE SET fee = excluded.fee";
constexpr std::string_view kSelectFees = "SELECT trade_id, fee FROM trade_fees";

}  // namespace

Status WriteTradeFee(Connection& conn, int64_t id, double fee) {
  auto stmt = conn.Prepare(fee == 0 ? kDeleteFee : kUpsertFee);
  if (!stmt) return std::unexpected(std::move(stmt.error()));
  stmt->Bind(1, id);
  // The DELETE has a single parameter, so binding a second one would be refused and make Run fail.
  if (fee != 0) stmt->Bind(2, fee);
  return stmt->Run();
}

Status WriteNewTradeFees(Connection& conn, const std::vector<std::pair<int64_t, double>>& fees) {
  bool any = false;
  for (const auto& [id, fee] : fees) any = any || fee != 0;
  // With no fee to store, not even a statement is prepared.
  if (!any) return {};
  auto stmt = conn.Prepare(kUpsertFee);
  if (!stmt) return std::unexpected(std::move(stmt.error()));
  for (const auto& [id, fee] : fees) {
    if (fee == 0) continue;
    // Run has reset the statement after the previous row, so both parameters can be bound anew.
    // For fees {7, 0} and {8, 1.5} one row is written, for trade 8.
    stmt->Bind(1, id).Bind(2, fee);
    if (auto done = stmt->Run(); !done) return done;
  }
  return {};
}

Result<std::unordered_map<int64_t, double>> ReadTradeFees(Connection& conn) {
  std::unordered_map<int64_t, double> fees;
  auto stmt = conn.Prepare(kSelectFees);
  if (!stmt) return std::unexpected(std::move(stmt.error()));
  for (;;) {
    auto row = stmt->Step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) break;
    fees[stmt->ColumnInt(0)] = stmt->ColumnDouble(1);
  }
  return fees;
}

}  // namespace database
