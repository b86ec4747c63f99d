/*
 * Builds the trades, splits and positions of chosen accounts from one snapshot, so the three agree
 * with each other. SelectAccounts runs before anything is derived, and its error ends the call.
 * Positions are folded from the trades rather than read from the store.
 */
#include "service/account_trades.h"

#include <algorithm>
#include <set>
#include <utility>

#include "database/snapshot.h"
#include "domain/holdings.h"
#include "service/valuation_query.h"

namespace service {

platform::Result<AccountTrades> LoadAccountTrades(const Service& svc, const std::vector<std::string>& accounts) {
  auto data = database::ReadSnapshot(svc.DB(), {.prices = false, .dividends = false});
  if (!data) return std::unexpected(std::move(data.error()));
  if (auto ok = SelectAccounts(*data, accounts); !ok) return std::unexpected(std::move(ok.error()));
  AccountTrades out;
  std::set<std::string, std::less<>> traded, known;
  // Both sets copy the symbols, so they stay usable once the trades are moved out below.
  for (const model::Trade& t : data->Trades) traded.insert(t.Symbol);
  for (const model::Company& c : data->Companies) known.insert(c.Symbol);
  // The snapshot's trades come by symbol and date, as the fold needs them.
  out.Positions = domain::FoldPositions(data->Trades, data->Splits);
  std::erase_if(out.Positions, [&](const model::Position& p) { return !known.contains(p.Symbol); });
  for (model::Split& s : data->Splits) {
    if (traded.contains(s.Symbol)) out.Splits.push_back(std::move(s));
  }
  out.Trades = std::move(data->Trades);
  // Sorting by id has to wait until after the fold, which needs the snapshot's order.
  std::sort(out.Trades.begin(), out.Trades.end(),
            [](const model::Trade& a, const model::Trade& b) { return a.ID < b.ID; });
  return out;
}

}  // namespace service
