#include "platform/timetext/duration.h"

namespace platform::timetext {
namespace {

// Splits v into v / 10^prec and the text of its fraction: a point and the
// fraction's digits with trailing zeros removed, or nothing when the fraction
// is zero. Exact digits, no rounding.
uint64_t splitFrac(uint64_t v, int prec, std::string& frac) {
  char buf[16];
  int n = 0;
  bool print = false;
  for (int i = 0; i < prec; ++i) {  // least significant digit first
    const char digit = static_cast<char>('0' + v % 10);
    print = print || digit != '0';
    if (print) buf[n++] = digit;
    v /= 10;
  }
  frac.clear();
  if (print) {
    frac.push_back('.');
    while (n > 0) frac.push_back(buf[--n]);
  }
  return v;
}

std::string uintText(uint64_t v) { return std::to_string(v); }

}  // namespace

std::string FormatDuration(int64_t nanoseconds) {
  const bool neg = nanoseconds < 0;
  uint64_t u = neg ? 0 - static_cast<uint64_t>(nanoseconds) : static_cast<uint64_t>(nanoseconds);
  if (u == 0) return "0s";

  std::string out;
  if (neg) out.push_back('-');

  auto withFrac = [&](uint64_t value, int prec, const char* unit) {
    std::string frac;
    const uint64_t whole = splitFrac(value, prec, frac);
    out += uintText(whole);
    out += frac;
    out += unit;
  };

  if (u < 1000) {
    out += uintText(u);
    out += "ns";
    return out;
  }
  if (u < 1000000) {
    withFrac(u, 3, "\xC2\xB5s");
    return out;
  }
  if (u < 1000000000) {
    withFrac(u, 6, "ms");
    return out;
  }

  std::string frac;
  const uint64_t secs = splitFrac(u, 9, frac);
  const uint64_t totalMinutes = secs / 60;
  const uint64_t totalHours = totalMinutes / 60;
  if (totalHours > 0) {
    out += uintText(totalHours);
    out += "h";
  }
  if (totalMinutes > 0) {
    out += uintText(totalMinutes % 60);
    out += "m";
  }
  out += uintText(secs % 60);
  out += frac;
  out += "s";
  return out;
}

}  // namespace platform::timetext
