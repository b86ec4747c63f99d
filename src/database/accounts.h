// The account store: the accounts, and which account each trade and
// dividend belongs to (a trade or dividend without a row belongs to the
// default account).
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "database/connection.h"
#include "database/pool.h"
#include "model/account.h"
#include "model/trade.h"

namespace database {

// Every account, by name.
[[nodiscard]] Result<std::vector<model::Account>> GetAccounts(Connection& conn);
[[nodiscard]] Result<std::vector<model::Account>> GetAccounts(DB& db);

// Appends one account (never the default one); returns its id. A taken
// name fails with the engine's UNIQUE text.
[[nodiscard]] Result<int64_t> InsertAccount(DB& db, const model::Account& account);
// Renames the account and sets its cash tracking; false when there is none.
[[nodiscard]] Result<bool> UpdateAccount(DB& db, int64_t id, const model::Account& account);

// What DeleteAccount did: found the account or not, and when it still
// holds entries (trades, dividends, cash entries), how many; it is removed
// only when it holds none.
struct AccountRemoval {
  bool found = false;
  int64_t entries = 0;
};
[[nodiscard]] Result<AccountRemoval> DeleteAccount(DB& db, int64_t id);

// Files trade or dividend `id` under `accountID` (replacing what it had).
[[nodiscard]] Status SetTradeAccount(Connection& conn, int64_t tradeID, int64_t accountID);
[[nodiscard]] Status SetDividendAccount(Connection& conn, int64_t dividendID, int64_t accountID);
// The account of every trade that has a row, by trade id.
[[nodiscard]] Result<std::unordered_map<int64_t, int64_t>> ReadTradeAccounts(Connection& conn);
// The same as (trade id, account id) pairs in trade id order, for readers
// of every trade.
[[nodiscard]] Result<std::vector<std::pair<int64_t, int64_t>>> ScanTradeAccounts(Connection& conn);
[[nodiscard]] Result<std::unordered_map<int64_t, int64_t>> ReadTradeAccounts(DB& db);

// The account of every dividend that has a row, by dividend id.
[[nodiscard]] Result<std::unordered_map<int64_t, int64_t>> ReadDividendAccounts(Connection& conn);
[[nodiscard]] Result<std::unordered_map<int64_t, int64_t>> ReadDividendAccounts(DB& db);

// Appends one dividend and, when its AccountID is not 0, its account, in
// one transaction.
[[nodiscard]] Status InsertDividendInAccount(DB& db, const model::Dividend& dividend);
// Files the dividend `id` under `accountID`; false when there is no such
// dividend.
[[nodiscard]] Result<bool> MoveDividend(DB& db, int64_t id, int64_t accountID);

}  // namespace database
