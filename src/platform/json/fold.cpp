#include "platform/json/fold.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "platform/json/utf8.h"

namespace platform::json {
namespace {

// Characters from U+0080 on whose class representative is another
// character: lo..hi in steps of `stride` map to themselves plus `delta`.
// Unicode 15.0.0, from the C and S entries of its CaseFolding.txt (a class
// is every character with the same folding; its representative is the
// smallest member). Dotted and dotless I, having only Turkic entries, stay
// alone. scripts/gen-unicode-tables.py writes the table.
struct FoldRange {
  char32_t lo;
  char32_t hi;
  uint8_t stride;
  int32_t delta;
};

constexpr FoldRange kFoldRanges[] = {
#include "platform/json/fold_table.inc"
};

}  // namespace

char32_t FoldRune(char32_t r) {
  if (r < 0x80) return (r >= 'a' && r <= 'z') ? r - ('a' - 'A') : r;
  // The last range starting at or before r.
  const auto* it = std::upper_bound(std::begin(kFoldRanges), std::end(kFoldRanges), r,
                                    [](char32_t v, const FoldRange& f) { return v < f.lo; });
  if (it == std::begin(kFoldRanges)) return r;
  --it;
  if (r > it->hi || (r - it->lo) % it->stride != 0) return r;
  return static_cast<char32_t>(static_cast<int32_t>(r) + it->delta);
}

bool EqualFold(std::string_view a, std::string_view b) {
  size_t i = 0;
  size_t j = 0;
  while (i < a.size() && j < b.size()) {
    const unsigned char ca = static_cast<unsigned char>(a[i]);
    const unsigned char cb = static_cast<unsigned char>(b[j]);
    if (ca < 0x80 && cb < 0x80) {
      if (ca != cb && FoldRune(ca) != FoldRune(cb)) return false;
      ++i;
      ++j;
      continue;
    }
    const utf8::Rune ra = utf8::Decode(a, i);
    const utf8::Rune rb = utf8::Decode(b, j);
    if (ra.value != rb.value && FoldRune(ra.value) != FoldRune(rb.value)) return false;
    i += ra.size;
    j += rb.size;
  }
  return i == a.size() && j == b.size();
}

}  // namespace platform::json
