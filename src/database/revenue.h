// Revenue entries: one value per company, category and period.
#pragma once

#include "database/pool.h"
#include "model/revenue.h"
#include "platform/error.h"

namespace database {

// Stores one revenue entry, storing its period (rev.Period.ID is set when the
// period is stored) and creating its category on the way when needed. No
// transaction: a period or category stored before a later failure stays.
// Failures are those of the company, currency, period and category stores,
// passed on unchanged, and "insert revenue_entries: <engine text>".
[[nodiscard]] Status InsertRevenue(DB& db, model::RevenueInsert& rev);

}  // namespace database
