/*
 * Turns doubles, integers and share counts into text. fmtNum and the fractional case of fmtShares
 * go through fmtFixed, so rounding and the NaN and infinity spellings are settled in one place.
 */
#include "website/format.h"

#include <charconv>
#include <cmath>
#include <vector>

namespace website {

std::string fmtFixed(double v, int decimals) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  if (decimals < 0) decimals = 0;
  // The largest double has 309 integer digits; add sign, point and decimals.
  std::vector<char> buf(static_cast<size_t>(decimals) + 320);
  const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), v,
                                 std::chars_format::fixed, decimals);
  if (res.ec != std::errc{}) return "NaN";  // not reachable with the buffer above
  return std::string(buf.data(), res.ptr);
}

std::string fmtNum(double v) {
  // Both zeros compare equal to 0 and get the dash; 0.004 does not and prints "0.00".
  if (v == 0) return "\xE2\x80\x94";
  return fmtFixed(v, 2);
}

std::string fmtInt(int64_t v) {
  // The longest int64_t text is 20 characters, and to_chars adds no terminator.
  char buf[24];
  const auto res = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, res.ptr);
}

std::string fmtShares(const domain::Quantity& shares) {
  if (auto whole = shares.AsWhole()) return fmtInt(*whole);
  return fmtFixed(shares.ToDouble(), 2);
}

}  // namespace website
