// What describes a company beyond its shares and price: its name, the
// ticker a quote provider knows it by, and the facts reports group by.
#pragma once

#include <string>
#include <string_view>

#include "platform/error.h"

namespace model {

// Every field may be empty (not known). Country is an ISO 3166 two-letter
// code in capitals; AssetClass one of kAssetClasses.
struct CompanyDetails {
  std::string Symbol;
  std::string Name;
  std::string QuoteSymbol;  // the provider's ticker ("SAP.DE"); empty: the symbol itself
  std::string Sector;
  std::string Country;
  std::string AssetClass;

  // Checks the texts (at most 256 bytes each), the country and the asset
  // class, writing the country in capitals and the class in small letters.
  // The first failure names its field ("country must be an ISO 3166
  // two-letter code, such as DE or US").
  [[nodiscard]] platform::Status Normalize();
};

inline constexpr std::string_view kAssetClasses[] = {"stock", "bond",   "fund",      "etf",
                                                     "cash",  "crypto", "commodity", "other"};

// Whether `code` is an assigned ISO 3166-1 alpha-2 code (capitals).
bool IsCountryCode(std::string_view code);

}  // namespace model
