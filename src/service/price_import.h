// Turning a file of dated closing prices into stored prices: the forms a
// quote download or a spreadsheet writes, checked as POST /price/add checks
// one price. No database access here.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/timetext/time.h"
#include "service/trade_import.h"

namespace service {

// One price ready to be stored.
struct PriceRecord {
  int64_t Row = 0;
  std::string Symbol;
  double Price = 0;
  platform::timetext::Time Date;
};

struct PriceImportContext {
  // The symbol of every row of a file without a symbol column (and of rows
  // whose symbol cell is empty); may be empty.
  std::string symbol;
  // Whether a company with this symbol exists.
  std::function<bool(std::string_view)> hasCompany;
};

struct PricePlan {
  ImportReport report;
  std::vector<PriceRecord> records;  // file order; empty when there are errors
};

// Reads the whole file: columns date, close (or price, last) and symbol
// (or ticker); "Adj Close" is ignored with a warning, and open, high, low
// and volume without one. A row whose close is "null" or "N/A" is a day
// without a quote and is skipped with a warning. Rows for the same symbol
// and instant: the later one stands, with a warning.
PricePlan PlanPriceImport(std::string_view text, const PriceImportContext& ctx);

}  // namespace service
