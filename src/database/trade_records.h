// Trades and dividends by id: listing with ids, changing and removing one,
// and storing a whole import at once. Positions are not touched here; the
// caller rebuilds them.
#pragma once

#include <cstdint>
#include <vector>

#include "database/pool.h"
#include "model/trade.h"

namespace database {

struct TradeRecord {
  int64_t ID = 0;
  model::Trade Trade;
  double Fee = 0;
};

struct DividendRecord {
  int64_t ID = 0;
  model::Dividend Dividend;
};

// One row of an import: a trade with its fee, or a dividend.
struct ImportRow {
  bool IsDividend = false;
  model::Trade Trade;
  double Fee = 0;
  model::Dividend Dividend;
};

// Every trade with its id and fee, by id.
[[nodiscard]] Result<std::vector<TradeRecord>> GetTradeRecords(DB& db);
// Every dividend with its id, by id.
[[nodiscard]] Result<std::vector<DividendRecord>> GetDividendRecords(DB& db);

// Replaces the trade `id` and its fee in one transaction; false (and no
// change) when there is no such trade. Failures carry the engine's text.
[[nodiscard]] Result<bool> UpdateTrade(DB& db, int64_t id, const model::Trade& trade, double fee);
// Removes the trade `id` and its fee; false when there is no such trade.
[[nodiscard]] Result<bool> DeleteTrade(DB& db, int64_t id);
[[nodiscard]] Result<bool> UpdateDividend(DB& db, int64_t id, const model::Dividend& dividend);
[[nodiscard]] Result<bool> DeleteDividend(DB& db, int64_t id);

// Appends every row in order (so ids follow the list) in one transaction:
// all are stored or none. Failures carry "row %d: " (or "rows %d to %d: "
// for rows stored by one statement) and the engine's text, %d being the
// index in `rows` counted from 0.
[[nodiscard]] Status InsertImport(DB& db, const std::vector<ImportRow>& rows);

}  // namespace database
