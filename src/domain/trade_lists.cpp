/*
 * Builds lists of pointers into trades held elsewhere, copying none, so the source vectors must
 * outlive the result unchanged.
 */
#include "domain/trade_lists.h"

namespace domain {

TradeRefs RefsOf(const std::vector<TradeGroup>& groups) {
  size_t total = 0;
  // Groups must not be null; an empty one adds nothing.
  for (const TradeGroup& g : groups) total += g->size();
  TradeRefs out;
  out.reserve(total);
  for (const TradeGroup& g : groups) {
    for (const model::Trade& t : *g) out.push_back(&t);
  }
  return out;
}

TradeRefs RefsOf(const std::vector<model::Trade>& trades) {
  TradeRefs out;
  out.reserve(trades.size());
  for (const model::Trade& t : trades) out.push_back(&t);
  return out;
}

}  // namespace domain
