/*
 * Fills the caller's calendar input with the stored trades, dividends, rates and splits and builds
 * the calendar from it, using the groups the service keeps when no account is named and otherwise
 * a snapshot copy narrowed to the accounts.
 */
#include "service/dividend_calendar.h"

#include <utility>

#include "database/snapshot.h"
#include "service/service.h"
#include "service/valuation_query.h"

namespace service {

platform::Result<domain::DividendCalendar> LoadDividendCalendar(const Service& svc, domain::CalendarInput in,
                                                                const std::vector<std::string>& accounts) {
  if (accounts.empty()) {
    // Every account: the kept groups are read where they are.
    auto kept = svc.CurrentTrades();
    if (!kept) return std::unexpected(std::move(kept.error()));
    const database::Snapshot& rest = *(*kept)->rest;
    in.Groups = (*kept)->groups;
    in.Dividends = rest.Dividends;
    in.Rates = rest.Rates;
    in.Splits = rest.Splits;
    return domain::BuildDividendCalendar(in);
  }
  auto data = SnapshotCopy(svc, {.prices = false, .dividends = true, .pricesAt = std::nullopt});
  if (!data) return std::unexpected(std::move(data.error()));
  // Narrowing comes before the moves below, which take the lists out of the copy; an unknown
  // account ends the call here, before anything is built.
  if (auto ok = SelectAccounts(*data, accounts); !ok) return std::unexpected(std::move(ok.error()));
  in.Trades = std::move(data->Trades);
  in.Dividends = std::move(data->Dividends);
  in.Rates = std::move(data->Rates);
  in.Splits = std::move(data->Splits);
  return domain::BuildDividendCalendar(in);
}

}  // namespace service
