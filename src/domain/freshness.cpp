/*
 * Judges a price's age by UTC calendar days crossed, not by hours elapsed.
 */
#include "domain/freshness.h"

namespace domain {
namespace {

int64_t utcDay(const platform::timetext::Time& t) {
  const int64_t s = t.Unix();
  // Rounds down before 1970 too: second -1 is day -1.
  return s >= 0 ? s / 86400 : -((-s + 86399) / 86400);
}

}  // namespace

bool IsStalePrice(const platform::timetext::Time& priceDate, const platform::timetext::Time& at) {
  return utcDay(at) - utcDay(priceDate) > kStalePriceDays;
}

}  // namespace domain
