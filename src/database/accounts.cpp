/*
 * Stores accounts and the links that file trades and dividends under them. A link is a row in a
 * side table, and a trade or dividend without one counts towards the default account, so readers
 * return only the explicit links and the caller fills in the rest. Single statements run straight
 * on the pool, while work that checks first and then writes takes one connection and an immediate
 * transaction. Functions taking a Connection run inside whatever transaction the caller has open
 * on it.
 */
#include "database/accounts.h"

#include <algorithm>
#include <utility>

#include "database/dividends.h"
#include "database/query.h"

namespace database {
namespace {

constexpr std::string_view kSelectAccounts =
    "SELECT id, name, currency_code, cash, is_default FROM accounts ORDER BY name";
constexpr std::string_view kInsertAccount = "INSERT INTO accounts (name, currency_code, cash) VALUES (?, ?, ?)";
constexpr std::string_view kUpdateAccount = "UPDATE accounts SET name = ?, cash = ? WHERE id = ? RETURNING id";
constexpr std::string_view kFindAccount = "SELECT is_default FROM accounts WHERE id = ?";
// The default account also holds every trade and dividend without a row.
constexpr std::string_view kCountEntries =
    "SELECT (SELECT count(*) FROM trade_accounts WHERE account_id = ?1) "
    "+ (SELECT count(*) FROM dividend_accounts WHERE account_id = ?1) "
    "+ (SELECT count(*) FROM cash_entries WHERE account_id = ?1) "
    "+ CASE WHEN ?2 THEN (SELECT count(*) FROM trades WHERE id NOT IN (SELECT trade_id FROM trade_accounts)) "
    "+ (SELECT count(*) FROM dividends WHERE id NOT IN (SELECT dividend_id FROM dividend_accounts)) ELSE 0 END";
constexpr std::string_view kDeleteAccount = "DELETE FROM accounts WHERE id = ?";
// Filing is an upsert keyed on the trade, so a trade has at most one account and filing it again
// moves it. Filing trade 5 under 2 and then under 3 leaves the single row (5, 3).
constexpr std::string_view kSetTradeAccount =
    "INSERT INTO trade_accounts (trade_id, account_id) VALUES (?, ?) "
    "ON CONFLICT(trade_id) DO UPDATE SET account_id = excluded.account_id";
constexpr std::string_view kSetDividendAccount =
    "INSERT INTO dividend_accounts (dividend_id, account_id) VALUES (?, ?) "
    "ON CONFLICT(dividend_id) DO UPDATE SET account_id = excluded.account_id";
constexpr std::string_view kSelectTradeAccounts = "SELECT trade_id, account_id FROM trade_accounts";
constexpr std::string_view kSelectDividendAccounts = "SELECT dividend_id, account_id FROM dividend_accounts";
constexpr std::string_view kDividendExists = "SELECT 1 FROM dividends WHERE id = ?";

model::Account readAccount(const Statement& row) {
  model::Account a;
  a.ID = row.ColumnInt(0);
  a.Name = row.ColumnTextView(1);
  a.CurrencyCode = row.ColumnTextView(2);
  a.Cash = row.ColumnInt(3) != 0;
  a.Default = row.ColumnInt(4) != 0;
  return a;
}

Status setAccount(Connection& conn, std::string_view sql, int64_t id, int64_t accountID) {
  return Execute(conn, sql, [&](Statement& stmt) { stmt.Bind(1, id).Bind(2, accountID); });
}

}  // namespace

Result<std::vector<model::Account>> GetAccounts(Connection& conn) {
  return QueryAll(conn, kSelectAccounts, NoBind, readAccount);
}

Result<std::vector<model::Account>> GetAccounts(DB& db) {
  return QueryAll(db, kSelectAccounts, NoBind, readAccount);
}

// The is_default column is not written, so the account's Default field has no effect here.
Result<int64_t> InsertAccount(DB& db, const model::Account& account) {
  return ExecuteInsert(db, kInsertAccount, [&](Statement& stmt) {
    stmt.Bind(1, account.Name).Bind(2, account.CurrencyCode).Bind(3, static_cast<int64_t>(account.Cash ? 1 : 0));
  });
}

// Only the name and the cash flag are stored; the currency in `account` is ignored. RETURNING
// gives back a row only when the id matched, and that is how an unknown id becomes false instead
// of an error.
Result<bool> UpdateAccount(DB& db, int64_t id, const model::Account& account) {
  auto row = QueryOne(
      db, kUpdateAccount,
      [&](Statement& stmt) {
        stmt.Bind(1, account.Name).Bind(2, static_cast<int64_t>(account.Cash ? 1 : 0)).Bind(3, id);
      },
      [](const Statement& r) { return r.ColumnInt(0); });
  if (!row) return std::unexpected(std::move(row.error()));
  return row->has_value();
}

// The lookup, the count and the delete share one immediate transaction, which takes SQLite's write
// lock at the start. Without it another writer could file an entry under the account between the
// count and the delete.
Result<AccountRemoval> DeleteAccount(DB& db, int64_t id) {
  auto conn = db.Acquire();
  if (!conn) return std::unexpected(std::move(conn.error()));
  auto tx = Transaction::BeginImmediate(**conn);
  if (!tx) return std::unexpected(std::move(tx.error()));
  auto isDefault = QueryOne(**conn, kFindAccount, [&](Statement& stmt) { stmt.Bind(1, id); },
                            [](const Statement& r) { return r.ColumnInt(0) != 0; });
  if (!isDefault) return std::unexpected(std::move(isDefault.error()));
  AccountRemoval out;
  // Two levels are tested here: the Result was checked above, and this is the optional inside it,
  // empty when no account has the id. The value itself, whether the account is the default one, is
  // read below as `**isDefault`.
  if (!*isDefault) return out;
  out.found = true;
  // With 2 filed trades, 1 cash entry and 3 trades without a link, the default account counts 2 +
  // 0 + 1 + 3 + 0 = 6, while any other account with the same rows of its own counts 3.
  auto count = QueryOne(
      **conn, kCountEntries,
      [&](Statement& stmt) { stmt.Bind(1, id).Bind(2, static_cast<int64_t>(**isDefault ? 1 : 0)); },
      [](const Statement& r) { return r.ColumnInt(0); });
  if (!count) return std::unexpected(std::move(count.error()));
  out.entries = count->value_or(0);
  // Nothing has been written yet, so leaving without a commit loses nothing. The caller tells the
  // outcomes apart by the pair: found with entries above 0 means the account was kept, found with
  // 0 means it was removed.
  if (out.entries > 0) return out;
  if (auto done = Execute(**conn, kDeleteAccount, [&](Statement& stmt) { stmt.Bind(1, id); }); !done) {
    return std::unexpected(std::move(done.error()));
  }
  if (auto done = tx->Commit(); !done) return std::unexpected(std::move(done.error()));
  return out;
}

Status SetTradeAccount(Connection& conn, int64_t tradeID, int64_t accountID) {
  return setAccount(conn, kSetTradeAccount, tradeID, accountID);
}

Status SetDividendAccount(Connection& conn, int64_t dividendID, int64_t accountID) {
  return setAccount(conn, kSetDividendAccount, dividendID, accountID);
}

// An id missing from the map has no link row, which means the default account and not an unknown
// trade or dividend.
static Result<std::unordered_map<int64_t, int64_t>> readPairs(Connection& conn, std::string_view sql) {
  std::unordered_map<int64_t, int64_t> out;
  auto done = conn.ForEachRow(sql, NoBind, [&](const Statement& row) { out[row.ColumnInt(0)] = row.ColumnInt(1); });
  if (!done) return std::unexpected(std::move(done.error()));
  return out;
}

static Result<std::unordered_map<int64_t, int64_t>> readPairs(DB& db, std::string_view sql) {
  auto conn = db.Acquire();
  if (!conn) return std::unexpected(std::move(conn.error()));
  return readPairs(**conn, sql);
}

Result<std::unordered_map<int64_t, int64_t>> ReadTradeAccounts(Connection& conn) {
  return readPairs(conn, kSelectTradeAccounts);
}
Result<std::vector<std::pair<int64_t, int64_t>>> ScanTradeAccounts(Connection& conn) {
  std::vector<std::pair<int64_t, int64_t>> out;
  // trade_id is the rowid: the scan comes in id order.
  auto done = conn.ScanRows("trade_id, account_id", "trade_accounts",
                            [&](const Row& row) { out.emplace_back(row.Int(0), row.Int(1)); });
  if (!done) return std::unexpected(std::move(done.error()));
  // Callers rely on ascending trade ids, so the order is checked in one linear pass and the sort
  // is paid for only if the scan came back out of order.
  if (!std::is_sorted(out.begin(), out.end())) std::sort(out.begin(), out.end());
  return out;
}

Result<std::unordered_map<int64_t, int64_t>> ReadTradeAccounts(DB& db) { return readPairs(db, kSelectTradeAccounts); }
Result<std::unordered_map<int64_t, int64_t>> ReadDividendAccounts(Connection& conn) {
  return readPairs(conn, kSelectDividendAccounts);
}
Result<std::unordered_map<int64_t, int64_t>> ReadDividendAccounts(DB& db) {
  return readPairs(db, kSelectDividendAccounts);
}

Status InsertDividendInAccount(DB& db, const model::Dividend& dividend) {
  auto conn = db.Acquire();
  if (!conn) return std::unexpected(std::move(conn.error()));
  auto tx = Transaction::BeginImmediate(**conn);
  if (!tx) return std::unexpected(std::move(tx.error()));
  if (auto done = Execute(**conn, kInsertDividend, [&](Statement& stmt) { BindDividend(stmt, dividend); }); !done) {
    return done;
  }
  if (dividend.AccountID != 0) {
    // The new id must be read on the same connection and before any other insert, since SQLite
    // keeps the last row id per connection. An AccountID of 0 skips this step and leaves the
    // dividend with the default account.
    if (auto done = SetDividendAccount(**conn, (*conn)->LastInsertRowId(), dividend.AccountID); !done) return done;
  }
  // Reached only when both writes succeeded, so a dividend is not committed without the account it
  // was meant for.
  return tx->Commit();
}

// The existence check comes first because the upsert would otherwise be asked to file an id that
// has no dividend. An unknown id returns false before anything is written.
Result<bool> MoveDividend(DB& db, int64_t id, int64_t accountID) {
  auto conn = db.Acquire();
  if (!conn) return std::unexpected(std::move(conn.error()));
  auto tx = Transaction::BeginImmediate(**conn);
  if (!tx) return std::unexpected(std::move(tx.error()));
  auto found = QueryOne(**conn, kDividendExists, [&](Statement& stmt) { stmt.Bind(1, id); },
                        [](const Statement& r) { return r.ColumnInt(0); });
  if (!found) return std::unexpected(std::move(found.error()));
  if (!*found) return false;
  if (auto done = SetDividendAccount(**conn, id, accountID); !done) return std::unexpected(std::move(done.error()));
  if (auto done = tx->Commit(); !done) return std::unexpected(std::move(done.error()));
  return true;
}

}  // namespace database
