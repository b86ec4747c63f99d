#include "service/valuation_query.h"

#include <utility>

#include <algorithm>
#include <unordered_set>

#include "database/prices.h"
#include "database/snapshot.h"
#include "database/connection.h"
#include "service/accounts.h"

namespace service {
namespace {

// Hands the snapshot's lists to a valuation or performance input.
template <class Input>
void takeLists(database::Snapshot&& data, Input& in) {
  in.Trades = std::move(data.Trades);
  in.Prices = std::move(data.Prices);
  in.Rates = std::move(data.Rates);
  in.Companies = std::move(data.Companies);
  in.Dividends = std::move(data.Dividends);
  in.Splits = std::move(data.Splits);
  in.Accounts = std::move(data.Accounts);
  in.Cash = std::move(data.Cash);
}

}  // namespace

// Keeps what belongs to the named accounts; all of it when none is named.
platform::Status SelectAccounts(database::Snapshot& data, const std::vector<std::string>& names) {
  if (names.empty()) return {};
  auto ids = AccountIDs(data.Accounts, names);
  if (!ids) return std::unexpected(std::move(ids.error()));
  const std::unordered_set<int64_t> keep(ids->begin(), ids->end());
  const auto out = [&](int64_t account) { return !keep.contains(account); };
  std::erase_if(data.Trades, [&](const model::Trade& t) { return out(t.AccountID); });
  std::erase_if(data.Dividends, [&](const model::Dividend& d) { return out(d.AccountID); });
  std::erase_if(data.Cash, [&](const model::CashEntry& e) { return out(e.AccountID); });
  std::erase_if(data.Accounts, [&](const model::Account& a) { return out(a.ID); });
  return {};
}

platform::Result<database::Snapshot> SnapshotCopy(const Service& svc, database::SnapshotParts parts) {
  auto kept = svc.CurrentSnapshot();
  if (!kept) return std::unexpected(std::move(kept.error()));
  const database::Snapshot& s = **kept;
  database::Snapshot out;
  out.Trades = s.Trades;
  if (parts.prices) out.Prices = s.Prices;
  out.Rates = s.Rates;
  out.Companies = s.Companies;
  if (parts.dividends) out.Dividends = s.Dividends;
  out.Splits = s.Splits;
  out.Accounts = s.Accounts;
  out.Cash = s.Cash;
  return out;
}

platform::Result<domain::Valuation> LoadValuation(database::DB& db, const std::string& base,
                                                  CostMethod method, const platform::timetext::Time& date,
                                                  ValuationParts parts, const std::vector<std::string>& accounts) {
  domain::ValuationInput in;
  in.WantPositions = parts != ValuationParts::Sales;
  in.WantSales = parts != ValuationParts::Positions;
  in.BaseCurrency = base;
  in.Method = method;
  in.Date = date;
  // Dividends only feed the position figures; the sales list never reads
  // them. Prices are looked up at the valuation date only.
  auto data = database::ReadSnapshot(db, {.prices = in.WantPositions, .dividends = in.WantPositions, .pricesAt = date});
  if (!data) return std::unexpected(std::move(data.error()));
  if (auto ok = SelectAccounts(*data, accounts); !ok) return std::unexpected(std::move(ok.error()));
  takeLists(std::move(*data), in);
  return domain::Value(std::move(in));
}

platform::Status LoadPerformanceData(const Service& svc, domain::PerformanceInput& in,
                                     const std::vector<std::string>& accounts) {
  if (accounts.empty()) {
    // Every account: the kept trades are read where they are.
    auto kept = svc.CurrentSnapshot();
    if (!kept) return std::unexpected(std::move(kept.error()));
    const database::Snapshot& s = **kept;
    in.Trades.clear();
    in.SharedTrades = std::shared_ptr<const std::vector<model::Trade>>(*kept, &s.Trades);
    in.Prices = s.Prices;
    in.Rates = s.Rates;
    in.Companies = s.Companies;
    in.Dividends = s.Dividends;
    in.Splits = s.Splits;
    in.Accounts = s.Accounts;
    in.Cash = s.Cash;
    return {};
  }
  auto data = SnapshotCopy(svc);
  if (!data) return std::unexpected(std::move(data.error()));
  if (auto ok = SelectAccounts(*data, accounts); !ok) return ok;
  takeLists(std::move(*data), in);
  return {};
}

namespace {

// Each symbol's latest price at or before `date`: all a valuation at that
// date looks up, a few index probes a symbol.
platform::Result<std::vector<model::StoredPrice>> latestPricesAt(const Service& svc,
                                                                 const platform::timetext::Time& date) {
  auto conn = svc.DB().Acquire();
  if (!conn) return std::unexpected(std::move(conn.error()));
  auto tx = database::Transaction::BeginRead(**conn);
  if (!tx) return std::unexpected(std::move(tx.error()));
  auto prices = database::GetLatestPrices(**conn, date);
  (void)tx->Commit();
  return prices;
}

}  // namespace

platform::Result<domain::Valuation> LoadValuation(const Service& svc, const std::string& base, CostMethod method,
                                                  const platform::timetext::Time& date, ValuationParts parts,
                                                  const std::vector<std::string>& accounts) {
  domain::ValuationInput in;
  in.WantPositions = parts != ValuationParts::Sales;
  in.WantSales = parts != ValuationParts::Positions;
  in.BaseCurrency = base;
  in.Method = method;
  in.Date = date;
  // The trades and the rest come from the kept snapshot; of the prices only
  // those at the date are read, never a copy of every stored one.
  if (in.WantPositions) {
    auto prices = latestPricesAt(svc, date);
    if (!prices) return std::unexpected(std::move(prices.error()));
    in.Prices = std::move(*prices);
  }
  if (!accounts.empty()) {
    auto data = SnapshotCopy(svc, {.prices = false, .dividends = in.WantPositions});
    if (!data) return std::unexpected(std::move(data.error()));
    if (auto ok = SelectAccounts(*data, accounts); !ok) return std::unexpected(std::move(ok.error()));
    auto prices = std::move(in.Prices);
    takeLists(std::move(*data), in);
    in.Prices = std::move(prices);
    return domain::Value(std::move(in));
  }
  // Every account: the kept trades are read where they are, not copied.
  auto kept = svc.CurrentSnapshot();
  if (!kept) return std::unexpected(std::move(kept.error()));
  const database::Snapshot& s = **kept;
  in.SharedTrades = std::shared_ptr<const std::vector<model::Trade>>(*kept, &s.Trades);
  if (in.WantPositions) in.Dividends = s.Dividends;
  in.Rates = s.Rates;
  in.Companies = s.Companies;
  in.Splits = s.Splits;
  in.Accounts = s.Accounts;
  in.Cash = s.Cash;
  return domain::Value(std::move(in));
}

}  // namespace service
