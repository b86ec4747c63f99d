#include "database/snapshot.h"

#include <utility>

#include "database/accounts.h"
#include "database/cash.h"
#include "database/company.h"
#include "database/connection.h"
#include "database/dividends.h"
#include "database/prices.h"
#include "database/trades.h"

namespace database {
namespace {

// The accounts, the cash entries, and each trade's and dividend's account.
Status readAccounts(Connection& conn, Snapshot& out) {
  auto accounts = GetAccounts(conn);
  if (!accounts) return std::unexpected(std::move(accounts.error()));
  out.Accounts = std::move(*accounts);
  int64_t fallback = 0;
  for (const model::Account& a : out.Accounts) {
    if (a.Default) fallback = a.ID;
  }
  auto cash = GetCashEntries(conn);
  if (!cash) return std::unexpected(std::move(cash.error()));
  out.Cash = std::move(*cash);
  auto filed = ReadTradeAccounts(conn);
  if (!filed) return std::unexpected(std::move(filed.error()));
  for (model::Trade& t : out.Trades) {
    if (filed->empty()) {
      t.AccountID = fallback;
    } else if (auto it = filed->find(t.ID); it != filed->end()) {
      t.AccountID = it->second;
    } else {
      t.AccountID = fallback;
    }
  }
  for (model::Dividend& d : out.Dividends) {
    if (d.AccountID == 0) d.AccountID = fallback;
  }
  return {};
}

}  // namespace

Result<Snapshot> ReadSnapshot(DB& db, SnapshotParts parts) {
  auto conn = db.Acquire();
  if (!conn) return std::unexpected(std::move(conn.error()));
  auto tx = Transaction::BeginRead(**conn);
  if (!tx) return std::unexpected(std::move(tx.error()));
  Snapshot out;
  auto trades = ScanTrades(**conn, TradeOrder::BySymbol);
  if (!trades) return std::unexpected(std::move(trades.error()));
  out.Trades = std::move(*trades);
  if (parts.prices) {
    auto prices = GetPrices(**conn);
    if (!prices) return std::unexpected(std::move(prices.error()));
    out.Prices = std::move(*prices);
  }
  auto rates = GetRates(**conn);
  if (!rates) return std::unexpected(std::move(rates.error()));
  out.Rates = std::move(*rates);
  auto companies = GetAllCompanies(**conn);
  if (!companies) return std::unexpected(std::move(companies.error()));
  out.Companies = std::move(*companies);
  if (parts.dividends) {
    auto dividends = GetDividends(**conn);
    if (!dividends) return std::unexpected(std::move(dividends.error()));
    out.Dividends = std::move(*dividends);
  }
  if (auto done = readAccounts(**conn, out); !done) return std::unexpected(std::move(done.error()));
  // Only read; ending it either way releases the snapshot.
  (void)tx->Commit();
  return out;
}

}  // namespace database
