/*
 * Checks a company's descriptive fields and brings two of them into standard form in place.
 * Normalize bounds the text lengths first, then converts the country and the asset class to the
 * letter case of their lists before looking them up. It stops at the first failure, and a case
 * change made by then stays in the object.
 */
#include "model/company_details.h"

#include <algorithm>

#include "model/limits.h"
#include "platform/ascii.h"

namespace model {
namespace {

// The assigned ISO 3166-1 alpha-2 codes, in order.
constexpr std::string_view kCountries =
    "AD AE AF AG AI AL AM AO AQ AR AS AT AU AW AX AZ BA BB BD BE BF BG BH BI BJ BL BM BN BO BQ BR BS BT BV "
    "BW BY BZ CA CC CD CF CG CH CI CK CL CM CN CO CR CU CV CW CX CY CZ DE DJ DK DM DO DZ EC EE EG EH ER ES "
    "ET FI FJ FK FM FO FR GA GB GD GE GF GG GH GI GL GM GN GP GQ GR GS GT GU GW GY HK HM HN HR HT HU ID IE "
    "IL IM IN IO IQ IR IS IT JE JM JO JP KE KG KH KI KM KN KP KR KW KY KZ LA LB LC LI LK LR LS LT LU LV LY "
    "MA MC MD ME MF MG MH MK ML MM MN MO MP MQ MR MS MT MU MV MW MX MY MZ NA NC NE NF NG NI NL NO NP NR NU "
    "NZ OM PA PE PF PG PH PK PL PM PN PR PS PT PW PY QA RE RO RS RU RW SA SB SC SD SE SG SH SI SJ SK SL SM "
    "SN SO SR SS ST SV SX SY SZ TC TD TF TG TH TJ TK TL TM TN TO TR TT TV TW TZ UA UG UM US UY UZ VA VC VE "
    "VG VI VN VU WF WS YE YT ZA ZM ZW";

}  // namespace

bool IsCountryCode(std::string_view code) {
  if (code.size() != 2) return false;
  // Each code takes three characters with its space, so "AD" starts at 0 and "AE" at 3. Every row
  // of the literal but the last must therefore end in a space. The bound lets in the final code,
  // which has none after it.
  for (size_t i = 0; i + 2 <= kCountries.size(); i += 3) {
    if (kCountries.substr(i, 2) == code) return true;
  }
  return false;
}

platform::Status CompanyDetails::Normalize() {
  // The first entry spells out the pair type because the list's element type is deduced from it.
  for (auto [name, value] : {std::pair<std::string_view, const std::string*>{"name", &Name},
                             {"quote_symbol", &QuoteSymbol},
                             {"sector", &Sector},
                             {"country", &Country},
                             {"asset_class", &AssetClass}}) {
    if (auto st = CheckText(name, *value); !st) return st;
  }
  if (!Country.empty()) {
    // Must precede the lookup, which knows capitals only: "de" becomes "DE" and is found.
    Country = platform::ascii::ToUpper(Country);
    if (!IsCountryCode(Country)) return platform::Fail("country must be an ISO 3166 two-letter code, such as DE or US");
  }
  if (!AssetClass.empty()) {
    AssetClass = platform::ascii::ToLower(AssetClass);
    if (std::find(std::begin(kAssetClasses), std::end(kAssetClasses), AssetClass) == std::end(kAssetClasses)) {
      // This message repeats kAssetClasses by hand, so the two must change together.
      return platform::Fail("asset_class must be one of stock, bond, fund, etf, cash, crypto, commodity, other");
    }
  }
  return {};
}

}  // namespace model
