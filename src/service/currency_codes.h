// Finding the stored currency for a code as a file writes it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "database/pool.h"
#include "platform/error.h"

namespace service {

// The stored code for a written one: exact, else ignoring letter case;
// nothing when no currency has it.
using CurrencyLookup = std::function<std::optional<std::string>(std::string_view)>;

// A lookup over the currencies stored now; it owns what it reads.
[[nodiscard]] platform::Result<CurrencyLookup> LoadCurrencyLookup(database::DB& db);

}  // namespace service
