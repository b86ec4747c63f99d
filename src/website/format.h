// Number formatters of the HTML fragments.
#pragma once

#include <cstdint>
#include <string>

namespace website {

// "—" (U+2014) for +0 and -0; else fixed notation with two decimals, correctly rounded from the double's exact value, exact ties to even; "NaN", "+Inf", "-Inf".
std::string fmtNum(double v);
// Decimal text with a leading minus sign for negative values.
std::string fmtInt(int64_t v);
// Fixed notation with `decimals` digits, correctly rounded (ties to even), "NaN"/"+Inf"/"-Inf" — the printf-like %.Nf of the fragments; used for %.1f, %.0f, %.2f.
// Negative zero keeps its sign ("-0.00"), like the original's %.2f. A negative `decimals` counts as 0.
std::string fmtFixed(double v, int decimals);

}  // namespace website
