// Storage of reporting periods: each type, year and index exists once.
#pragma once

#include <cstdint>

#include "database/pool.h"
#include "model/period.h"
#include "platform/error.h"

namespace database {

// Stores `period` once per (Type, Year, Index), rewriting its two dates when
// the triple already exists, and sets period.ID to the row's id. Failures:
// "upsert period: <engine text>", "select period: <engine text>"; on failure
// period.ID is left unchanged.
[[nodiscard]] Status Insert(DB& db, model::Period& period);

// The stored period with id `periodID` (ID set to it), Start and End read
// from the date-only text as midnight UTC; a malformed date text reads as
// the zero time. Failures: "period <id> not found", "get period by id: <engine text>".
[[nodiscard]] Result<model::Period> GetPeriodByID(DB& db, int64_t periodID);

}  // namespace database
