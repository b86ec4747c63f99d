// Keeping a spreadsheet from reading a text cell as a formula: a cell that
// begins with '=', '+', '-', '@', a tab or a carriage return is written
// with a leading apostrophe, which spreadsheets show as text.
#pragma once

#include <string>
#include <string_view>

namespace platform::csv {

// `text` as a cell to write: with one more leading '\'' when, past the
// apostrophes it already begins with, it starts with one of the characters
// above. The apostrophes already there are counted so that UnguardFormula
// gives back exactly `text`.
std::string GuardFormula(std::string_view text);

// The text of a cell GuardFormula wrote: one leading '\'' less when the
// cell is guarded as above; any other cell unchanged.
std::string_view UnguardFormula(std::string_view cell);

}  // namespace platform::csv
