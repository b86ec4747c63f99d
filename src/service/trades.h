// Recording, correcting and removing trades and dividends, and listing
// them with their ids. Every failure carries its kind: a rejected input, a
// record that is not there, or a store failure.
#pragma once

#include <cstdint>
#include <vector>

#include "database/dividends.h"
#include "model/trade.h"
#include "platform/error.h"
#include "service/service.h"

namespace service {

// The request checked as POST /trade/add checks it: limits, fields, a
// stored currency (whose stored spelling it then carries) and a known type.
[[nodiscard]] Result<model::AddTradeRequest> CheckTradeRequest(Service& svc, model::AddTradeRequest req);

// Stores a buy or sell (its fee with it) and rebuilds the positions; gives
// whether the rebuild succeeded (a failed one leaves the trade stored).
[[nodiscard]] Result<bool> RecordTrade(Service& svc, const model::Trade& trade);
[[nodiscard]] Status RecordDividend(Service& svc, const model::Dividend& dividend);

// Replace or remove the trade `id`, then rebuild the positions; give
// whether the rebuild succeeded. "trade <id> not found" when there is none.
[[nodiscard]] Result<bool> UpdateTrade(Service& svc, int64_t id, const model::Trade& trade);
[[nodiscard]] Result<bool> DeleteTrade(Service& svc, int64_t id);
// The same for dividends, which leave the positions alone.
[[nodiscard]] Status UpdateDividend(Service& svc, int64_t id, const model::Dividend& dividend);
[[nodiscard]] Status DeleteDividend(Service& svc, int64_t id);

// The shares of `symbol` held at `date`: its trades up to then, its splits
// up to then applied. Negative when short.
[[nodiscard]] Result<model::Quantity> HeldAt(Service& svc, const std::string& symbol,
                                             const platform::timetext::Time& date);

// Every trade with its id and fee, and every dividend with its id, by id.
[[nodiscard]] Result<std::vector<model::Trade>> TradeRecords(Service& svc);
[[nodiscard]] Result<std::vector<database::DividendRecord>> DividendRecords(Service& svc);

}  // namespace service
