/*
 * Reads the currencies once and answers lookups from memory, so a currency added later is found
 * only by a newly loaded lookup.
 */
#include "service/currency_codes.h"

#include <map>
#include <memory>

#include "database/currency.h"
#include "platform/ascii.h"

namespace service {

platform::Result<CurrencyLookup> LoadCurrencyLookup(database::DB& db) {
  auto currencies = database::GetAllCurrencies(db);
  if (!currencies) return std::unexpected(std::move(currencies.error()));
  struct Codes {
    std::map<std::string, std::string, std::less<>> exact, folded;
  };
  // Shared, so that copies of the returned function use the same maps and keep them alive.
  auto codes = std::make_shared<Codes>();
  for (const auto& c : *currencies) {
    codes->exact.emplace(c.Code, c.Code);
    // emplace keeps the first entry: were "USD" and "Usd" both stored, "usd" would give whichever
    // was read first.
    codes->folded.emplace(platform::ascii::ToLower(c.Code), c.Code);
  }
  return CurrencyLookup([codes](std::string_view code) -> std::optional<std::string> {
    if (auto it = codes->exact.find(code); it != codes->exact.end()) return it->second;
    if (auto it = codes->folded.find(platform::ascii::ToLower(code)); it != codes->folded.end()) return it->second;
    return std::nullopt;
  });
}

}  // namespace service
