#include "service/fold.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <unordered_map>

namespace service {
namespace {

// Running totals of one symbol; the texts point into the trade list.
struct Holding {
  std::string_view currencyCode;
  int64_t shares = 0;
  double costBasis = 0;
};

// Magnitude and negation in unsigned arithmetic: a store can hold any
// share counts, and an extreme one must not be undefined behaviour.
uint64_t magnitude(int64_t v) { return v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v); }
int64_t negate(int64_t v) { return static_cast<int64_t>(0 - static_cast<uint64_t>(v)); }
int64_t add(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}

void apply(Holding& h, const model::Trade& t) {
  const int64_t signedQty = t.Type == model::BuyType ? t.Shares : negate(t.Shares);
  const uint64_t qty = magnitude(signedQty);
  const double side = signedQty < 0 ? -1.0 : 1.0;
  const bool against = (h.shares > 0 && signedQty < 0) || (h.shares < 0 && signedQty > 0);
  if (!against) {
    h.costBasis += side * t.Price * static_cast<double>(qty);
  } else {
    const uint64_t held = magnitude(h.shares);
    const uint64_t closed = std::min(qty, held);
    if (closed == held) {
      h.costBasis = 0;  // exact, where cb - cb * h / h could leave dust
    } else {
      h.costBasis -= h.costBasis * static_cast<double>(closed) / static_cast<double>(held);
    }
    if (const uint64_t opened = qty - closed; opened > 0) {
      h.costBasis = side * t.Price * static_cast<double>(opened);
    }
  }
  h.shares = add(h.shares, signedQty);
  h.currencyCode = t.CurrencyCode;
}

}  // namespace

std::vector<model::Position> FoldPositions(const std::vector<model::Trade>& trades) {
  std::unordered_map<std::string_view, Holding> bySymbol;
  for (const model::Trade& t : trades) apply(bySymbol[t.Symbol], t);

  std::vector<model::Position> out;
  out.reserve(bySymbol.size());
  for (const auto& [symbol, h] : bySymbol) {
    model::Position& p = out.emplace_back();
    p.Symbol = symbol;
    p.CurrencyCode = h.currencyCode;
    p.Shares = h.shares;
    p.CostBasis = h.costBasis;
  }
  return out;
}

}  // namespace service
