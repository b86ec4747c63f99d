#include "domain/holdings.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace service {
namespace {

// Running totals of one symbol.
struct Holding {
  std::string currencyCode;
  int64_t shares = 0;
  double costBasis = 0;
};

// Looks symbols up by view, so a known symbol costs no string.
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// Magnitude and negation in unsigned arithmetic: a store can hold any
// share counts, and an extreme one must not be undefined behaviour.
uint64_t magnitude(int64_t v) { return v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v); }
int64_t negate(int64_t v) { return static_cast<int64_t>(0 - static_cast<uint64_t>(v)); }
int64_t add(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}

void apply(Holding& h, std::string_view currencyCode, int64_t shares, model::TradeType type,
           double price) {
  const int64_t signedQty = type == model::BuyType ? shares : negate(shares);
  const uint64_t qty = magnitude(signedQty);
  const double side = signedQty < 0 ? -1.0 : 1.0;
  const bool against = (h.shares > 0 && signedQty < 0) || (h.shares < 0 && signedQty > 0);
  if (!against) {
    h.costBasis += side * price * static_cast<double>(qty);
  } else {
    const uint64_t held = magnitude(h.shares);
    const uint64_t closed = std::min(qty, held);
    if (closed == held) {
      h.costBasis = 0;  // exact, where cb - cb * h / h could leave dust
    } else {
      h.costBasis -= h.costBasis * static_cast<double>(closed) / static_cast<double>(held);
    }
    if (const uint64_t opened = qty - closed; opened > 0) {
      h.costBasis = side * price * static_cast<double>(opened);
    }
  }
  h.shares = add(h.shares, signedQty);
  if (h.currencyCode != currencyCode) h.currencyCode.assign(currencyCode);
}

}  // namespace

struct PositionFold::Holdings {
  std::unordered_map<std::string, Holding, TextHash, std::equal_to<>> bySymbol;
};

PositionFold::PositionFold() : holdings_(std::make_unique<Holdings>()) {}
PositionFold::~PositionFold() = default;

void PositionFold::Add(std::string_view symbol, std::string_view currencyCode, int64_t shares,
                       model::TradeType type, double price) {
  auto& bySymbol = holdings_->bySymbol;
  auto it = bySymbol.find(symbol);
  if (it == bySymbol.end()) it = bySymbol.emplace(std::string(symbol), Holding{}).first;
  apply(it->second, currencyCode, shares, type, price);
}

std::vector<model::Position> PositionFold::Positions() const {
  std::vector<model::Position> out;
  out.reserve(holdings_->bySymbol.size());
  for (const auto& [symbol, h] : holdings_->bySymbol) {
    model::Position& p = out.emplace_back();
    p.Symbol = symbol;
    p.CurrencyCode = h.currencyCode;
    p.Shares = h.shares;
    p.CostBasis = h.costBasis;
  }
  return out;
}

std::vector<model::Position> FoldPositions(const std::vector<model::Trade>& trades) {
  PositionFold fold;
  for (const model::Trade& t : trades) fold.Add(t.Symbol, t.CurrencyCode, t.Shares, t.Type, t.Price);
  return fold.Positions();
}

}  // namespace service
