// What valuation and performance read, taken in one read transaction so
// that every list comes from the same state of the file.
#pragma once

#include <optional>
#include <vector>

#include "database/pool.h"
#include "model/account.h"
#include "model/company.h"
#include "model/market.h"
#include "model/trade.h"
#include "platform/timetext/time.h"

namespace database {

struct Snapshot {
  std::vector<model::Trade> Trades;  // with ids and fees, grouped by symbol, each by date
  std::vector<model::StoredPrice> Prices;
  std::vector<model::ExchangeRate> Rates;
  std::vector<model::Company> Companies;
  std::vector<model::Dividend> Dividends;
  std::vector<model::Split> Splits;      // by date
  std::vector<model::Account> Accounts;  // by name
  std::vector<model::CashEntry> Cash;    // by date
};

// Which lists a reader needs besides trades, rates and companies.
struct SnapshotParts {
  bool prices = true;
  bool dividends = true;
  // For a valuation at this date alone: of the prices only each symbol's
  // latest at or before it (as database::GetLatestPrices reads them).
  std::optional<platform::timetext::Time> pricesAt;
};

// The lists in one read transaction, every trade and dividend with the id
// of its account (the default account's when it names none). A failed
// read gives the store's text.
[[nodiscard]] Result<Snapshot> ReadSnapshot(DB& db, SnapshotParts parts = {});

}  // namespace database
