/*
 * Folds trades into one running book per symbol. Apply brings the symbol's due splits up to the
 * trade's instant, and State::trade then moves the book cost and, when there is market data,
 * splits the quantity into a part that closes lots and a part that opens one. Each of these steps
 * reads the sign of the shares held beforehand, so their order matters. Closings leave sales
 * behind until TakeSales hands them over in date order. The options hold plain pointers to the
 * market data and the currency list, which must outlive the fold.
 */
#include "domain/holdings.h"

#include <algorithm>
#include <tuple>
#include <utility>

#include "domain/market_data.h"

namespace domain {
namespace {

// Looks symbols up by view, so a known symbol costs no string.
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// Full days between two instants, truncated toward zero on both sides: 90000 seconds give 1,
// -90000 give -1. Fractions of a second are not looked at.
double wholeDays(const Time& from, const Time& to) {
  const int64_t seconds = to.Unix() - from.Unix();
  return static_cast<double>(seconds >= 0 ? seconds / 86400 : -((-seconds) / 86400));
}

bool atOrBefore(const Time& a, const Time& b) { return !a.After(b); }

// The book cost: average cost on price x shares, no fees, no conversion.
// A trade against the held side first closes up to the held quantity at the
// average cost; what is left after crossing zero opens the other side at
// the trade price. A flat position keeps 0.
void moveBookCost(Book& b, Quantity signedQty, double price) {
  // b.shares must still be the quantity before the trade here, as its sign decides between adding
  // and closing; callers update it afterwards. From a flat position neither test holds, so the
  // trade simply adds.
  const double side = signedQty.Sign() < 0 ? -1.0 : 1.0;
  const bool against = (b.shares.Sign() > 0 && signedQty.Sign() < 0) || (b.shares.Sign() < 0 && signedQty.Sign() > 0);
  const Quantity qty = signedQty.Abs();
  if (!against) {
    b.bookCost += side * price * qty.ToDouble();
    return;
  }
  const Quantity held = b.shares.Abs();
  const Quantity closed = std::min(qty, held);
  if (closed == held) {
    b.bookCost = 0;  // exact, where cb - cb * h / h could leave dust
  } else {
    // Holding 10 with a book cost of 1000 and selling 4 takes off 1000 x 0.4 and leaves 600,
    // whatever the sale price was.
    b.bookCost -= b.bookCost * closed.FractionOf(held);
  }
  // Selling 15 at 120 against 10 held closes 10, then opens 5 short, so the book cost becomes
  // -600.
  if (const Quantity opened = qty - closed; opened.Sign() > 0) b.bookCost = side * price * opened.ToDouble();
}

// Sort key of one sale: the instant, then the trade's id, then `place`, the sale's index in
// State::sales. The index makes keys unique and finds the sale again after sorting.
struct SaleKey {
  int64_t seconds;
  int32_t nanos;
  int64_t id;
  size_t place;
};

}  // namespace

double Book::CostBasis() const {
  double sum = 0;
  for (const Lot& lot : lots) sum += lot.cost;
  return sum;
}

double Book::CostBasisBase() const {
  double sum = 0;
  for (const Lot& lot : lots) sum += lot.costBase;
  return sum;
}

// Copied as a whole by the copying constructor, so a member that points into the state itself must
// be reset there, as `last` is.
struct Holdings::State {
  HoldingsOptions options;
  std::unordered_map<std::string, Book, TextHash, std::equal_to<>> books;
  // Each symbol's splits in date order, and how many of them were applied.
  struct Pending {
    std::vector<model::Split> splits;
    size_t next = 0;
  };
  std::unordered_map<std::string, Pending, TextHash, std::equal_to<>> splits;
  std::set<std::string> missingRates;
  std::vector<RealizedSale> sales;
  // Runs parallel to `sales`: both grow together in close() and are emptied together in TakeSales.
  std::vector<SaleKey> saleKeys;
  // The last trade's book: trades mostly come grouped by symbol.
  std::pair<const std::string, Book>* last = nullptr;

  // Needs options.market to be set; trade() returns before its first call here when it is null. A
  // code without a rate is remembered for MissingRates.
  std::optional<double> rate(const std::string& code, const Time& at) {
    auto r = options.market->RateAt(code, at);
    if (!r) missingRates.insert(code);
    return r;
  }

  void split(Book& b, const model::Split& s) {
    if (s.From <= 0 || s.To <= 0 || s.From == s.To) return;
    // Each lot by itself, rounded at the 8th place; its cost and its date stay.
    Quantity total;
    for (Lot& lot : b.lots) {
      lot.shares = lot.shares.Scaled(s.To, s.From);
      total += lot.shares;
    }
    // With lots, the total is summed from the rounded lots, so shares and lots agree to the last
    // place. Without market data there are no lots and the total itself is scaled.
    b.shares = options.market != nullptr ? total : b.shares.Scaled(s.To, s.From);
  }

  // Expects splits due by the trade's instant to be applied already. The latest currency code is
  // noted first, so even a trade without a positive quantity updates it.
  void trade(Book& b, std::string_view symbol, const model::Trade& t) {
    if (b.lastCode != t.CurrencyCode) b.lastCode = t.CurrencyCode;
    if (t.Shares.Sign() <= 0) return;  // the trade endpoint stores none such
    const bool buy = t.Type == model::BuyType;
    const Quantity q = t.Shares;
    if (options.market == nullptr) {
      moveBookCost(b, buy ? q : -q, t.Price);
      b.shares += buy ? q : -q;
      return;
    }
    // Takes the trade's own price, before the conversion below, and runs before open() or close()
    // change b.shares.
    moveBookCost(b, buy ? q : -q, t.Price);
    double price = t.Price;
    double fee = t.Fee;
    const auto posRate = rate(b.currency, t.Date);
    if (t.CurrencyCode != b.currency) {
      const auto tradeRate = rate(t.CurrencyCode, t.Date);
      if (tradeRate && posRate) {
        // Trade currency to base, then base to the position's currency, both at the trade's date.
        // If either rate is missing, the figures stay unconverted and localKnown drops for good,
        // which keeps later sales of this book out of the list.
        price = price * *tradeRate / *posRate;
        fee = fee * *tradeRate / *posRate;
      } else {
        b.localKnown = false;
      }
    }
    if (!posRate) b.baseKnown = false;
    // With no rate the base amounts of this trade count as 0; baseKnown tells readers that the
    // base figures are incomplete.
    const double r = posRate.value_or(0);
    const bool against = (b.shares.Sign() > 0 && !buy) || (b.shares.Sign() < 0 && buy);
    if (!against) {
      open(b, buy, q, price, fee, r, t.Date);
    } else {
      const Quantity closed = std::min(q, b.shares.Abs());
      // The fee is shared by quantity: a sale of 15 with a fee of 3 against 10 held puts 2 on the
      // closing and 1 on the new short. The second part is taken as the remainder, so no fee is
      // lost to rounding.
      const double closeFee = closed == q ? fee : fee * closed.FractionOf(q);
      close(symbol, b, t, closed, price, closeFee, r);
      // The closing has emptied the old side by now, so what is left starts the other side from
      // zero shares.
      if (q > closed) open(b, buy, q - closed, price, fee - closeFee, r, t.Date);
    }
    b.fees += fee;
    b.feesBase += fee * r;
  }

  void open(Book& b, bool buy, Quantity n, double price, double fee, double r, const Time& at) {
    const double amount = n.ToDouble() * price;
    // A fee raises what a long lot cost and lowers what a short sale brought in: 10 sold short at
    // 50 with a fee of 2 are held at -498.
    const double cost = buy ? amount + fee : -(amount - fee);
    const Quantity signedShares = buy ? n : -n;
    if (options.method == CostMethod::Average && !b.lots.empty()) {
      Lot& pool = b.lots.front();
      // The pool keeps the date of its first opening, so it says nothing about how long later
      // shares were held; close() fills the holding figures under FIFO alone.
      pool.shares += signedShares;
      pool.cost += cost;
      pool.costBase += cost * r;
    } else {
      b.lots.push_back(Lot{signedShares, cost, cost * r, at});
    }
    b.shares += signedShares;
  }

  // Closes `n` shares of the held side at `price`, `fee` being the part of
  // the trade's fee that falls on them.
  void close(std::string_view symbol, Book& b, const model::Trade& t, Quantity n, double price, double fee,
             double r) {
    const Time& at = t.Date;
    const bool closingLong = b.shares.Sign() > 0;
    double removed = 0;
    double removedBase = 0;
    double shareDays = 0;
    Quantity longShares;
    double longCost = 0, longCostBase = 0, longShareDays = 0;
    Quantity left = n;
    // Lots are appended as trades come, so taking from the front uses the oldest first.
    while (left.Sign() > 0 && !b.lots.empty()) {
      Lot& lot = b.lots.front();
      const Quantity held = lot.shares.Abs();
      const Quantity take = std::min(left, held);
      const double days = wholeDays(lot.opened, at);
      shareDays += take.ToDouble() * days;
      double cost = lot.cost, costBase = lot.costBase;
      if (take == held) {
        // Whole lot: exact, where cost - cost * n / n could leave dust.
        b.lots.pop_front();
      } else {
        const double part = take.FractionOf(held);
        // The same amount goes to the sale and off the lot, so the two parts still add up to the
        // lot's former cost.
        cost = lot.cost * part;
        costBase = lot.costBase * part;
        lot.cost -= cost;
        lot.costBase -= costBase;
        lot.shares += closingLong ? -take : take;
      }
      removed += cost;
      removedBase += costBase;
      if (days > kLongTermDays) {
        longShares += take;
        longCost += cost;
        longCostBase += costBase;
        longShareDays += take.ToDouble() * days;
      }
      left -= take;
    }
    // trade() caps `n` at the quantity held, so this reaches zero at most and does not change
    // side.
    b.shares += closingLong ? -n : n;

    const double amount = n.ToDouble() * price;
    RealizedSale sale;
    sale.Symbol.assign(symbol);
    sale.CurrencyCode = b.currency;
    sale.Date = at;
    sale.Shares = n;
    sale.Fees = fee;
    double proceedsBase = 0;
    double costBase = 0;
    if (closingLong) {
      sale.Proceeds = amount - fee;
      sale.Cost = removed;
      // Proceeds are converted at the closing rate, while the cost keeps the rates of the days its
      // lots were opened, so the base gain includes the currency's movement.
      proceedsBase = sale.Proceeds * r;
      costBase = removedBase;
    } else {
      // A short lot's cost is negative, so its sign is turned to give the proceeds. Covering the
      // 10 held at -498 for 40 each with a fee of 2 gives 498 - 402 = 96.
      sale.Proceeds = -removed;
      sale.Cost = amount + fee;
      proceedsBase = -removedBase;
      costBase = sale.Cost * r;
    }
    sale.Gain = sale.Proceeds - sale.Cost;
    if (b.baseKnown) sale.GainBase = proceedsBase - costBase;
    sale.TradeID = t.ID;
    sale.Cover = !closingLong;
    sale.LotCostBase = removedBase;
    if (options.method == CostMethod::FIFO) {
      // 30 shares held 10 days and 10 held 50 days make 800 share-days, over 40 shares an average
      // of 20 days.
      sale.HoldingDays = shareDays / n.ToDouble();
      sale.LongShares = longShares;
      sale.LongLotCost = longCost;
      sale.LongLotCostBase = longCostBase;
      sale.LongShareDays = longShareDays;
    }
    b.realized += sale.Gain;
    b.realizedBase += proceedsBase - costBase;
    // Figures in an unknown conversion would be made up; the currency is
    // named among the missing rates instead.
    if (b.localKnown && options.keepSales) {
      sales.push_back(std::move(sale));
      // The key list's size before this push is the index of the sale just added.
      saleKeys.push_back(SaleKey{at.Unix(), at.Nanosecond(), t.ID, saleKeys.size()});
    }
  }
};

Holdings::Holdings(HoldingsOptions options, std::vector<model::Split> splits)
    : state_(std::make_unique<State>()) {
  state_->options = options;
  for (model::Split& s : splits) {
    std::string symbol = s.Symbol;
    state_->splits[symbol].splits.push_back(std::move(s));
  }
  for (auto& [symbol, pending] : state_->splits) {
    // Stable, so splits at the same instant apply in the order they were given.
    std::stable_sort(pending.splits.begin(), pending.splits.end(),
                     [](const model::Split& a, const model::Split& b) { return a.Date.Before(b.Date); });
  }
}

Holdings::Holdings(const Holdings& other, HoldingsOptions options)
    : state_(std::make_unique<State>(*other.state_)) {
  state_->options = options;
  state_->last = nullptr;  // into the other's books
}

Holdings::~Holdings() = default;

Book& Holdings::BookOf(std::string_view symbol) {
  auto& books = state_->books;
  auto it = books.find(symbol);
  if (it == books.end()) {
    it = books.emplace(std::string(symbol), Book{}).first;
    // The currency is set only when the book is made; a symbol not listed stays empty here and
    // takes its first trade's code in Apply.
    if (const auto* currencies = state_->options.currencies) {
      if (auto c = currencies->find(it->first); c != currencies->end()) it->second.currency = c->second;
    }
  }
  return it->second;
}

const Book* Holdings::Find(std::string_view symbol) const {
  auto it = state_->books.find(symbol);
  return it == state_->books.end() ? nullptr : &it->second;
}

void Holdings::Apply(const model::Trade& t) {
  auto*& last = state_->last;
  if (last == nullptr || last->first != t.Symbol) {
    BookOf(t.Symbol);
    // The pointer stays good while more books are added, since an unordered_map does not move its
    // elements when it grows.
    last = &*state_->books.find(std::string_view(t.Symbol));
  }
  Apply(last->second, last->first, t);
}

void Holdings::Apply(Book& book, std::string_view symbol, const model::Trade& t) {
  if (book.currency.empty() && book.lastCode.empty()) book.currency = t.CurrencyCode;
  // Before the trade, so that its quantity meets holdings already in post-split terms.
  if (!state_->splits.empty()) SplitsUpTo(book, symbol, t.Date);
  state_->trade(book, symbol, t);
}

void Holdings::SplitsUpTo(Book& book, std::string_view symbol, const Time& at) {
  auto it = state_->splits.find(symbol);
  if (it == state_->splits.end()) return;
  auto& pending = it->second;
  // `next` only moves forward, so a split is applied once however often this is called, and an
  // earlier `at` does nothing.
  for (; pending.next < pending.splits.size() && atOrBefore(pending.splits[pending.next].Date, at); ++pending.next) {
    state_->split(book, pending.splits[pending.next]);
  }
}

void Holdings::SplitsUpTo(const Time& at) {
  for (auto& [symbol, book] : state_->books) SplitsUpTo(book, symbol, at);
}

std::vector<std::pair<std::string, const Book*>> Holdings::Books() const {
  std::vector<std::pair<std::string, const Book*>> out;
  out.reserve(state_->books.size());
  for (const auto& [symbol, book] : state_->books) out.emplace_back(symbol, &book);
  std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return out;
}

// Closed positions are included with zero shares, and the order is the hash map's, so a caller
// that needs a fixed order must sort.
std::vector<model::Position> Holdings::StoredPositions() const {
  std::vector<model::Position> out;
  out.reserve(state_->books.size());
  for (const auto& [symbol, b] : state_->books) {
    model::Position& p = out.emplace_back();
    p.Symbol = symbol;
    p.CurrencyCode = b.lastCode;
    p.Shares = b.shares;
    p.CostBasis = b.bookCost;
  }
  return out;
}

// Empties the list: a second call returns just the sales made since the first.
std::vector<RealizedSale> Holdings::TakeSales() {
  auto& keys = state_->saleKeys;
  auto& sales = state_->sales;
  const auto before = [](const SaleKey& a, const SaleKey& b) {
    return std::tie(a.seconds, a.nanos, a.id, a.place) < std::tie(b.seconds, b.nanos, b.id, b.place);
  };
  if (std::is_sorted(keys.begin(), keys.end(), before)) {
    keys.clear();
    return std::move(sales);
  }
  std::sort(keys.begin(), keys.end(), before);
  std::vector<RealizedSale> out;
  out.reserve(sales.size());
  // `place` still refers to the unsorted list, which is why only the keys were sorted and the
  // sales are moved out once each.
  for (const SaleKey& k : keys) out.push_back(std::move(sales[k.place]));
  keys.clear();
  sales.clear();
  return out;
}

const std::set<std::string>& Holdings::MissingRates() const { return state_->missingRates; }

std::vector<model::Position> FoldPositions(const std::vector<model::Trade>& trades,
                                           const std::vector<model::Split>& splits) {
  // Default options carry no market data, so this keeps shares and book cost without lots or
  // sales.
  Holdings fold(HoldingsOptions{}, splits);
  for (const model::Trade& t : trades) fold.Apply(t);
  // Splits after a symbol's last trade change what is held now.
  if (!splits.empty()) {
    // The latest split date of the whole list serves as the cut-off for every book, so no split of
    // a traded symbol stays pending.
    Time last = splits.front().Date;
    for (const model::Split& s : splits) {
      if (s.Date.After(last)) last = s.Date;
    }
    fold.SplitsUpTo(last);
  }
  return fold.StoredPositions();
}

}  // namespace domain
