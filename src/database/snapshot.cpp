#include "database/snapshot.h"

#include <utility>

#include "database/company.h"
#include "database/connection.h"
#include "database/dividends.h"
#include "database/prices.h"
#include "database/splits.h"
#include "database/trades.h"

namespace database {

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
  auto splits = GetSplits(**conn);
  if (!splits) return std::unexpected(std::move(splits.error()));
  out.Splits = std::move(*splits);
  // Only read; ending it either way releases the snapshot.
  (void)tx->Commit();
  return out;
}

}  // namespace database
