// Recording and listing the dated prices and exchange rates, and listing
// the dividends the valuation reads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/market.h"
#include "model/trade.h"
#include "platform/error.h"
#include "platform/timetext/time.h"
#include "service/service.h"

namespace service {

// A price of a known company's symbol, or a rate (one unit in the base
// currency) of a known currency other than the base, at `date` (now when
// zero); gives the stored row's id.
[[nodiscard]] Result<int64_t> AddPrice(Service& svc, const std::string& symbol, double price,
                                       const platform::timetext::Time& date);
[[nodiscard]] Result<int64_t> AddRate(Service& svc, const std::string& code, double rate,
                                      const platform::timetext::Time& date);

// The prices of one symbol, or of all when none is named, by date.
[[nodiscard]] Result<std::vector<model::StoredPrice>> Prices(Service& svc, const std::optional<std::string>& symbol);
// The latest-dated price of each symbol, by symbol.
[[nodiscard]] Result<std::vector<model::StoredPrice>> LatestPrices(Service& svc);
// The rates by code, then date; the dividends by payment date.
[[nodiscard]] Result<std::vector<model::ExchangeRate>> Rates(Service& svc);
[[nodiscard]] Result<std::vector<model::Dividend>> Dividends(Service& svc);

}  // namespace service
