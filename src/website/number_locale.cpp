/*
 * Writes money by copying a plain fixed-point number digit by digit and putting in the group and
 * decimal marks of a locale. Callers that name no locale get the process-wide one, which is atomic
 * so that threads can read it without a lock.
 */
#include "website/number_locale.h"

#include <atomic>

#include "website/format.h"

namespace website {
namespace {

std::atomic<NumberLocale> current{NumberLocale::En};

}  // namespace

std::optional<NumberLocale> ParseNumberLocale(std::string_view text) {
  if (text == "en") return NumberLocale::En;
  if (text == "de") return NumberLocale::De;
  if (text == "fr") return NumberLocale::Fr;
  return std::nullopt;
}

std::string_view NumberLocaleName(NumberLocale locale) {
  switch (locale) {
    case NumberLocale::De: return "de";
    case NumberLocale::Fr: return "fr";
    case NumberLocale::En: break;
  }
  return "en";
}

void SetNumberLocale(NumberLocale locale) { current.store(locale); }
NumberLocale GetNumberLocale() { return current.load(); }

std::string fmtMoney(double v, NumberLocale locale) {
  const std::string plain = fmtFixed(v, 2);
  const size_t point = plain.find('.');
  if (point == std::string::npos) return plain;  // NaN and the infinities
  std::string_view group = ",", mark = ".";
  if (locale == NumberLocale::De) {
    group = ".";
    mark = ",";
  } else if (locale == NumberLocale::Fr) {
    group = "\xE2\x80\xAF";  // U+202F
    mark = ",";
  }
  // The sign is kept out of the digit count, or -123.00 would become "-,123.00".
  const size_t digitsFrom = plain[0] == '-' ? 1 : 0;
  std::string out(plain.substr(0, digitsFrom));
  const size_t digits = point - digitsFrom;
  // A group mark goes wherever a multiple of three digits is left: 65383 has five, so it falls
  // before i = 2, giving 65,383.
  for (size_t i = 0; i < digits; ++i) {
    if (i > 0 && (digits - i) % 3 == 0) out += group;
    out += plain[digitsFrom + i];
  }
  out += mark;
  out += plain.substr(point + 1);
  return out;
}

std::string fmtMoney(double v) { return fmtMoney(v, GetNumberLocale()); }

}  // namespace website
