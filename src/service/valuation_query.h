// The valuation and the returns over the stored data, each read in one
// snapshot.
#pragma once

#include <string>
#include <vector>

#include "database/pool.h"
#include "database/snapshot.h"
#include "domain/performance.h"
#include "domain/valuation.h"
#include "platform/error.h"
#include "platform/timetext/time.h"
#include "service/service.h"
#include "service/valuation_settings.h"

namespace service {

// Keeps the trades, dividends, cash entries and accounts of the named
// accounts (none: everything); 400 "account %q not found" for an unknown
// name.
[[nodiscard]] platform::Status SelectAccounts(database::Snapshot& data, const std::vector<std::string>& names);

// What a caller wants from LoadValuation (see ValuationInput).
enum class ValuationParts { Everything, Positions, Sales };

// A copy of the service's kept snapshot (see Service::CurrentSnapshot),
// with the parts a reader asks for as ReadSnapshot would give them.
[[nodiscard]] platform::Result<database::Snapshot> SnapshotCopy(const Service& svc,
                                                                database::SnapshotParts parts = {});

// Reads the trades with their fees, the prices, the rates, the companies
// and the dividends, and values them at `date` in `base` by `method`. A
// failed read gives the store's text.
// `accounts` names the accounts to take (none: all of them); an unknown
// name fails with 400 "account %q not found".
[[nodiscard]] platform::Result<domain::Valuation> LoadValuation(
    database::DB& db, const std::string& base, CostMethod method, const platform::timetext::Time& date,
    ValuationParts parts = ValuationParts::Everything, const std::vector<std::string>& accounts = {});
// The same over the service's database. An answer of the positions alone
// is kept while Service::DataGeneration stays and given again for a later
// call with the same base, method and accounts at any date that no stored
// trade, dividend payment, split, rate, cash entry or price lies between
// (on or before one of the two dates and after the other); only its Date
// is that of the call. Failures are not kept.
[[nodiscard]] platform::Result<domain::Valuation> LoadValuation(
    const Service& svc, const std::string& base, CostMethod method, const platform::timetext::Time& date,
    ValuationParts parts = ValuationParts::Everything, const std::vector<std::string>& accounts = {});

// Reads the trades with their fees, the prices, the rates, the companies,
// the dividends, the accounts and their cash into `in`, of the named
// accounts only when `accounts` names any (as for LoadValuation). A failed
// read gives the store's text.
[[nodiscard]] platform::Status LoadPerformanceData(const Service& svc, domain::PerformanceInput& in,
                                                   const std::vector<std::string>& accounts = {});

// domain::MeasurePerformance over what LoadPerformanceData read into `in`.
// Over every account it takes up the state the last measurement of the
// same base currency, step and start kept, where that still holds, and
// keeps its own at the last step end before now (or in.KeepBefore): the
// figures are those of a measurement from scratch, to the bit.
[[nodiscard]] platform::Result<domain::PerformanceReport> MeasurePerformance(const Service& svc,
                                                                             domain::PerformanceInput& in);

}  // namespace service
