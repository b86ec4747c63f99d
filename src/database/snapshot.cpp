/*
 * Collects the lists on one connection inside one read transaction, then gives trades and
 * dividends their account ids. ReadSnapshot fills the lists store by store and stops at the first
 * failure, so a caller gets either a complete result or an error. readAccounts comes last because
 * it writes into the trades and dividends already loaded.
 */
#include "database/snapshot.h"

#include <algorithm>
#include <utility>

#include "database/accounts.h"
#include "database/cash.h"
#include "database/company.h"
#include "database/connection.h"
#include "database/dividends.h"
#include "database/prices.h"
#include "database/splits.h"
#include "database/trades.h"

namespace database {
namespace {

// The accounts, the cash entries, and each trade's and dividend's account.
Status readAccounts(Connection& conn, Snapshot& out) {
  auto accounts = GetAccounts(conn);
  if (!accounts) return std::unexpected(std::move(accounts.error()));
  out.Accounts = std::move(*accounts);
  int64_t fallback = 0;
  // Without a default account, fallback stays 0; if several are marked, the last one wins.
  for (const model::Account& a : out.Accounts) {
    if (a.Default) fallback = a.ID;
  }
  auto cash = GetCashEntries(conn);
  if (!cash) return std::unexpected(std::move(cash.error()));
  out.Cash = std::move(*cash);
  auto filed = ScanTradeAccounts(conn);
  if (!filed) return std::unexpected(std::move(filed.error()));
  int64_t maxID = 0;
  for (const model::Trade& t : out.Trades) maxID = std::max(maxID, t.ID);
  // Three ways to the same result, chosen by cost. With 1000 trades the limit is 4 * 1000 + 4096 =
  // 8096: a highest id of 8000 uses a table of 8001 entries, one of 9000 a binary search instead.
  if (filed->empty()) {
    for (model::Trade& t : out.Trades) t.AccountID = fallback;
  } else if (maxID <= 4 * static_cast<int64_t>(out.Trades.size()) + 4096) {
    // Ids are nearly dense: a table by id spares a search a trade.
    std::vector<int64_t> byID(static_cast<size_t>(maxID) + 1, fallback);
    for (const auto& [id, account] : *filed) {
      // An id beyond the loaded trades is skipped, as it would index outside byID.
      if (id >= 0 && id <= maxID) byID[static_cast<size_t>(id)] = account;
    }
    for (model::Trade& t : out.Trades) t.AccountID = t.ID >= 0 ? byID[static_cast<size_t>(t.ID)] : fallback;
  } else {
    // lower_bound needs filed ascending by id. It gives the next larger id when t.ID is missing,
    // hence the equality test.
    const auto byID = [](const std::pair<int64_t, int64_t>& p, int64_t id) { return p.first < id; };
    for (model::Trade& t : out.Trades) {
      auto it = std::lower_bound(filed->begin(), filed->end(), t.ID, byID);
      t.AccountID = it != filed->end() && it->first == t.ID ? it->second : fallback;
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
  // tx is declared after conn, so it is destroyed before the lease, on early returns too.
  auto tx = Transaction::BeginRead(**conn);
  if (!tx) return std::unexpected(std::move(tx.error()));
  Snapshot out;
  auto trades = ScanTrades(**conn, TradeOrder::BySymbol);
  if (!trades) return std::unexpected(std::move(trades.error()));
  out.Trades = std::move(*trades);
  if (parts.prices) {
    // pricesAt has no effect unless parts.prices is set.
    auto prices = parts.pricesAt ? GetLatestPrices(**conn, parts.pricesAt) : GetPrices(**conn);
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
  auto splits = GetSplits(**conn);
  if (!splits) return std::unexpected(std::move(splits.error()));
  out.Splits = std::move(*splits);
  if (auto done = readAccounts(**conn, out); !done) return std::unexpected(std::move(done.error()));
  // Only read; ending it either way releases the snapshot.
  (void)tx->Commit();
  return out;
}

}  // namespace database
