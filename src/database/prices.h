// Dated share prices and exchange rates.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/connection.h"
#include "database/pool.h"
#include "model/market.h"

namespace database {

// Stores a price of `symbol` at `date` and returns its row id; a price
// already stored for the same symbol and instant is replaced (and keeps its
// id). When the stored price is now the latest-dated one of its symbol,
// the price column of the company with that symbol is set to it as well. Both happen in one transaction. Dates
// are stored at UTC. `fromCompany` marks the price entered with a company.
// A failure carries the engine's text; nothing is changed then.
[[nodiscard]] Result<int64_t> InsertPrice(DB& db, std::string_view symbol, double price,
                                          const platform::timetext::Time& date, bool fromCompany = false);

// The stored prices of `symbol`, or of every symbol when none is given,
// ascending by date (then by symbol), each date at UTC.
[[nodiscard]] Result<std::vector<model::StoredPrice>> GetPrices(
    DB& db, std::optional<std::string_view> symbol = std::nullopt);
[[nodiscard]] Result<std::vector<model::StoredPrice>> GetPrices(
    Connection& conn, std::optional<std::string_view> symbol = std::nullopt);

// The latest-dated stored price of each symbol, by symbol (byte order); for
// a symbol without one, the latest price entered with its company.
[[nodiscard]] Result<std::vector<model::StoredPrice>> GetLatestPrices(DB& db);
// The same, of the prices dated at or before `at` when it is given: all
// that a lookup of a price at `at` reads (see domain::MarketData). A few
// index probes a symbol, never a read of every price.
[[nodiscard]] Result<std::vector<model::StoredPrice>> GetLatestPrices(
    Connection& conn, const std::optional<platform::timetext::Time>& at);

// GetLatestPrices(conn, at), with what tells at which other instants it
// gives the same rows: the latest stored date text among them ('' when
// none) and the earliest of any price dated after `at` (none when there is
// none). Texts compare as the probes compare them.
struct LatestPricesAt {
  std::vector<model::StoredPrice> prices;
  std::string latest;
  std::optional<std::string> next;
};
[[nodiscard]] Result<LatestPricesAt> GetLatestPricesWindow(Connection& conn, const platform::timetext::Time& at);
// Whether GetLatestPrices at `other`, on the same state of the file, gives
// the rows `window` holds: no price is dated between the two instants.
[[nodiscard]] bool SamePricesAt(const LatestPricesAt& window, const platform::timetext::Time& other);

// The dates of the earliest and the latest stored price of `symbol` (of
// either kind), by two index seeks; std::nullopt when it has none.
struct PriceSpan {
  platform::timetext::Time First, Last;
};
[[nodiscard]] Result<std::optional<PriceSpan>> GetPriceSpan(DB& db, std::string_view symbol);

// Stores a rate of `code` at `date` and returns its row id; same replace
// rule and date form as InsertPrice.
[[nodiscard]] Result<int64_t> InsertRate(DB& db, std::string_view code, double rate,
                                         const platform::timetext::Time& date);

// One price or rate of a batch: a symbol or currency code, its figure and date.
struct DatedFigure {
  std::string Key;
  double Value = 0;
  platform::timetext::Time Date;
};

// Stores every price of `prices` as InsertPrice stores one, all in one
// transaction: either all are stored or, on a failure, none.
[[nodiscard]] Status InsertPrices(DB& db, const std::vector<DatedFigure>& prices);

// Stores every rate of `rates` as InsertRate stores one, all or none.
[[nodiscard]] Status InsertRates(DB& db, const std::vector<DatedFigure>& rates);

// Every stored rate, ascending by code (byte order), then by date.
[[nodiscard]] Result<std::vector<model::ExchangeRate>> GetRates(DB& db);
[[nodiscard]] Result<std::vector<model::ExchangeRate>> GetRates(Connection& conn);

}  // namespace database
