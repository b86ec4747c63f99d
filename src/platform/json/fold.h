// Unicode simple case folding, used to match object keys without regard to
// letter case.
#pragma once

#include <string_view>

namespace platform::json {

// The representative of the simple case folding class of `r`: its smallest
// member. 'a', 'A' give 'A'; 'k', 'K' and KELVIN SIGN U+212A give 'K'; 's',
// 'S' and LONG S U+017F give 'S'. A character outside every class is its own
// representative.
char32_t FoldRune(char32_t r);

// Whether `a` and `b` are equal character by character under simple case
// folding. Invalid UTF-8 bytes count as U+FFFD.
bool EqualFold(std::string_view a, std::string_view b);

}  // namespace platform::json
