// The one holdings fold: trades (and splits) in, per symbol the exact
// quantity held, its lots with their cost by the average or FIFO method,
// fees, shorts, the sales that closed something, and the figures the
// stored positions keep. Pure: no store, no clock.
//
// What the figures mean, once for every caller:
// - Shares: bought minus sold, exact; a split multiplies what is held.
// - Lots: shares opened together, long (positive) or short (negative). A
//   long lot costs price x shares + fee; a short lot holds minus the net
//   proceeds. Under the average method there is one pooled lot.
// - Cost basis (CostBasis): the sum of the lots' costs, in the position's
//   currency (and converted at each trade's date into the base currency).
// - Book cost (BookCost): the stored positions' figure, as /positions/list
//   shows it: the same average-cost fold on price x shares alone, without
//   fees and without converting a trade's currency. It differs from the
//   cost basis by the fees (1410 against 1411.20 with 1.20 of fees).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "domain/cost_method.h"
#include "domain/quantity.h"
#include "model/market.h"
#include "model/trade.h"
#include "platform/timetext/time.h"

namespace domain {

using platform::timetext::Time;
class MarketData;

// Shares bought (or sold short) together, with what they cost.
struct Lot {
  Quantity shares;  // signed: negative for a short lot
  double cost = 0;
  double costBase = 0;
  Time opened;  // kept through splits, so holding periods go on
};

// One sale that closed long shares, or one buy that covered a short. For a
// sale, Proceeds are price x shares - fee and Cost the cost of the shares
// sold; for a cover, Proceeds are what the short sale brought in for those
// shares and Cost is price x shares + fee. Gain = Proceeds - Cost.
struct RealizedSale {
  std::string Symbol;
  std::string CurrencyCode;
  Time Date;
  Quantity Shares;
  double Proceeds = 0;
  double Cost = 0;
  double Fees = 0;  // of the closing trade, for the shares closed
  double Gain = 0;
  std::optional<double> GainBase;
  std::optional<double> HoldingDays;  // share-weighted whole days; FIFO only
  int64_t TradeID = 0;  // the closing trade's
  bool Cover = false;   // closed a short rather than long shares
  // FIFO only, for terms: the shares whose lots were held more than 365
  // whole days, the cost those lots held for them (in the position's and
  // the base currency), and their share-weighted days; the base cost of
  // every lot closed.
  Quantity LongShares;
  double LongLotCost = 0;
  double LongLotCostBase = 0;
  double LongShareDays = 0;
  double LotCostBase = 0;
};

// Held longer than this many whole days is long-term.
inline constexpr double kLongTermDays = 365;

// One symbol's running state.
struct Book {
  std::string currency;  // the position's: its company's, else its first trade's
  std::string lastCode;  // the currency code of the latest trade
  Quantity shares;
  std::deque<Lot> lots;
  double bookCost = 0;
  bool localKnown = true;  // every trade could be put in the position's currency
  bool baseKnown = true;   // and the position's currency has a rate
  double realized = 0;
  double realizedBase = 0;
  double fees = 0;
  double feesBase = 0;

  // The sum of the lots' costs, in the position's and the base currency.
  double CostBasis() const;
  double CostBasisBase() const;
};

struct HoldingsOptions {
  CostMethod method = CostMethod::Average;
  // Rates for converting trades and costs; without them only the shares
  // and the book cost are kept (no lots, no sales).
  const MarketData* market = nullptr;
  // The position currency of each symbol (see PositionCurrencies); a symbol
  // not in it takes its first trade's code.
  const std::unordered_map<std::string, std::string>* currencies = nullptr;
  bool keepSales = false;
};

class Holdings {
 public:
  // `splits` in any order; each applies to its symbol at its instant.
  explicit Holdings(HoldingsOptions options, std::vector<model::Split> splits = {});
  // `other`'s books, splits applied and sales, under `options` (whose lists
  // must be those `other` was made with, or equal to them).
  Holdings(const Holdings& other, HoldingsOptions options);
  ~Holdings();
  Holdings(const Holdings&) = delete;
  Holdings& operator=(const Holdings&) = delete;

  // The book of `symbol`, made empty on first use; it stays where it is.
  Book& BookOf(std::string_view symbol);
  const Book* Find(std::string_view symbol) const;

  // One trade. Each symbol's trades must come in date order (instant, then
  // id); splits of the symbol up to the trade's instant apply first, so a
  // trade at a split's instant is in post-split terms. A trade of no
  // positive quantity counts for the latest currency code alone.
  void Apply(const model::Trade& t);
  void Apply(Book& book, std::string_view symbol, const model::Trade& t);
  // Applies the splits of `symbol` dated on or before `at` not applied yet.
  void SplitsUpTo(Book& book, std::string_view symbol, const Time& at);
  // The same for every book.
  void SplitsUpTo(const Time& at);

  // Every book by symbol (byte order).
  std::vector<std::pair<std::string, const Book*>> Books() const;

  // The stored positions' view: one position per symbol with its shares,
  // its book cost and its latest trade's currency code.
  std::vector<model::Position> StoredPositions() const;

  // The sales that closed something, in date order (instant, then the
  // trade's id), when keepSales was set.
  std::vector<RealizedSale> TakeSales();
  // Currency codes whose rate a conversion needed and did not find.
  const std::set<std::string>& MissingRates() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The fold over a whole list: each symbol's trades in date order as
// above, the others in any order; every split applied, those after a
// symbol's last trade included; the stored positions' view of it.
std::vector<model::Position> FoldPositions(const std::vector<model::Trade>& trades,
                                           const std::vector<model::Split>& splits = {});

}  // namespace domain
