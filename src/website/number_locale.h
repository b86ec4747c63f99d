// How money is written in the pages' newer sections: thousands grouped and
// the decimal mark as NUMBER_LOCALE says (en 65,383.29; de 65.383,29;
// fr 65 383,29 with a narrow no-break space, as browsers write it).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace website {

enum class NumberLocale { En, De, Fr };

// "en", "de" or "fr", exactly; anything else is none.
std::optional<NumberLocale> ParseNumberLocale(std::string_view text);
std::string_view NumberLocaleName(NumberLocale locale);

// Set once by start-up before serving (default en).
void SetNumberLocale(NumberLocale locale);
NumberLocale GetNumberLocale();

// Two decimals, correctly rounded, grouped by thousands; "NaN", "+Inf" and
// "-Inf" as they are.
std::string fmtMoney(double v, NumberLocale locale);
std::string fmtMoney(double v);  // in the set locale

}  // namespace website
