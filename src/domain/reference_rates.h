// Central-bank reference rates: for each day, the units of each currency
// one euro buys. Read from their XML form, and turned into rates against
// another base currency.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.h"
#include "platform/timetext/time.h"

namespace domain {

// One cell of a reference day: the code and the rate's text as written.
struct ReferenceCell {
  int64_t Row = 0;  // line of the file
  std::string Code;
  std::string Text;
};

struct ReferenceDay {
  int64_t Row = 0;
  std::string DateText;
  std::vector<ReferenceCell> Cells;
};

// Why an XML file could not be read, and its line.
struct ReferenceXmlFailure {
  int64_t row = 0;
  std::string message;
};

// Whether `text` looks like XML (its first character past blanks and a
// byte-order mark is '<').
bool LooksLikeXml(std::string_view text);

// The days of a reference-rate XML file: each element Cube with a "time"
// attribute starts a day, and each Cube inside it with "currency" and
// "rate" attributes is one cell. Elements of other names (the envelope,
// its sender) and the Cube that holds the days are passed over. Fails on
// markup that cannot be read, on a rate outside a day and on a file
// without any day.
[[nodiscard]] std::expected<std::vector<ReferenceDay>, ReferenceXmlFailure> ReadReferenceXml(std::string_view text);

// Rates of one day against `base`, from the units of each currency per
// euro in `perEuro` (the euro itself need not be in it): one unit of code C
// is worth perEuro[base] / perEuro[C] units of the base. Every code of
// `perEuro` and EUR get a rate, the base itself none. Nothing when the day
// has no rate for the base.
std::optional<std::map<std::string, double>> RatesAgainst(const std::map<std::string, double>& perEuro,
                                                          std::string_view base);

}  // namespace domain
