// Number formatters of the HTML fragments.
#pragma once

#include <cstdint>
#include <string>

#include "domain/quantity.h"

namespace website {

// "—" (U+2014) for +0 and -0; else fixed notation with two decimals,
// correctly rounded from the double's exact value, exact ties to even;
// "NaN", "+Inf", "-Inf".
std::string fmtNum(double v);
// Decimal text with a leading minus sign for negative values.
std::string fmtInt(int64_t v);
// Fixed notation with `decimals` digits, correctly rounded from the exact
// value (ties to even), "NaN"/"+Inf"/"-Inf"; the fragments use 0, 1 and 2
// decimals. Negative zero keeps its sign ("-0.00"), as C's printf("%.2f")
// does. A negative `decimals` counts as 0.
std::string fmtFixed(double v, int decimals);
// A share count: fmtInt of a whole one, else two decimals as fmtFixed.
std::string fmtShares(const domain::Quantity& shares);

}  // namespace website
