#include "database/trades.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "database/connection.h"
#include "database/query.h"
#include "database/statement.h"
#include "database/trade_rows.h"
#include "platform/timetext/stored.h"

namespace database {
namespace {

using platform::timetext::Time;

constexpr std::string_view kDeleteFee = "DELETE FROM trade_fees WHERE trade_id = ?";
constexpr std::string_view kUpsertFee =
    "INSERT INTO trade_fees (trade_id, fee) VALUES (?, ?) "
    "ON CONFLICT(trade_id) DO UPDATE SET fee = excluded.fee";
// Handed to ScanRows, which calls back from inside the engine's scan and so
// spares a round trip per row.
constexpr std::string_view kScanColumns = "id, symbol, currency_code, shares, type, price, traded_at";
// Read apart from the trades: most trades have no fee, and a join would
// cost a lookup for every one of them.
constexpr std::string_view kSelectFees = "SELECT trade_id, fee FROM trade_fees";

// The list only grows; the last size read is a good first reserve.
std::atomic<size_t> tradeCountHint{0};

struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// What one scan fills.
struct ScanTarget {
  DatedTrades out;
  std::unordered_map<std::string, uint32_t, TextHash, std::equal_to<>> index;
  uint32_t lastCode = UINT32_MAX;  // most tables hold few currency codes

  uint32_t internCode(std::string_view text) {
    if (lastCode != UINT32_MAX && out.Texts[lastCode] == text) return lastCode;
    lastCode = intern(text);
    return lastCode;
  }

  uint32_t intern(std::string_view text) {
    auto it = index.find(text);
    if (it != index.end()) return it->second;
    const auto id = static_cast<uint32_t>(out.Texts.size());
    out.Texts.emplace_back(text);
    index.emplace(std::string(text), id);
    return id;
  }
};

// Appends the trade of one scanned row (kScanColumns).
Status addDatedTrade(ScanTarget& target, const Row& row) {
  Time date;
  if (row.IsText(6)) {
    date = platform::timetext::ParseStored(row.TextView(6));
  } else if (row.IsInteger(6)) {
    date = platform::timetext::FromStoredInteger(row.Int(6));
  } else {
    return platform::Fail("traded_at: not a time");
  }
  DatedTrade& t = target.out.Trades.emplace_back();
  t.ID = row.Int(0);
  t.Symbol = target.intern(row.TextView(1));
  t.CurrencyCode = target.internCode(row.TextView(2));
  t.Shares = row.Int(3);
  t.Type = static_cast<model::TradeType>(row.Int(4));
  t.Price = row.Double(5);
  t.Date = date;
  return {};
}

}  // namespace

Status WriteTradeFee(Connection& conn, int64_t id, double fee) {
  auto stmt = conn.Prepare(fee == 0 ? kDeleteFee : kUpsertFee);
  if (!stmt) return std::unexpected(std::move(stmt.error()));
  stmt->Bind(1, id);
  if (fee != 0) stmt->Bind(2, fee);
  return stmt->Run();
}

Status WriteNewTradeFees(Connection& conn, const std::vector<std::pair<int64_t, double>>& fees) {
  bool any = false;
  for (const auto& [id, fee] : fees) any = any || fee != 0;
  if (!any) return {};
  auto stmt = conn.Prepare(kUpsertFee);
  if (!stmt) return std::unexpected(std::move(stmt.error()));
  for (const auto& [id, fee] : fees) {
    if (fee == 0) continue;
    stmt->Bind(1, id).Bind(2, fee);
    if (auto done = stmt->Run(); !done) return done;
  }
  return {};
}

Result<std::unordered_map<int64_t, double>> ReadTradeFees(Connection& conn) {
  std::unordered_map<int64_t, double> fees;
  auto done = conn.ForEachRow(kSelectFees, NoBind,
                              [&](const Statement& row) { fees[row.ColumnInt(0)] = row.ColumnDouble(1); });
  if (!done) return std::unexpected(std::move(done.error()));
  return fees;
}

Result<int64_t> InsertTradeWithFee(DB& db, const model::Trade& trade, double fee) {
  auto conn = db.Acquire();
  if (!conn) return std::unexpected(std::move(conn.error()));
  auto tx = Transaction::BeginImmediate(**conn);
  if (!tx) return std::unexpected(std::move(tx.error()));
  int64_t id = 0;
  {
    auto done = Execute(**conn, kInsertTrade, [&](Statement& stmt) { BindTrade(stmt, trade); });
    if (!done) return std::unexpected(std::move(done.error()));
    id = (*conn)->LastInsertRowId();
  }
  // A new trade has no fee row yet; with no fee there is nothing to write.
  if (fee != 0) {
    if (auto done = WriteTradeFee(**conn, id, fee); !done) return std::unexpected(std::move(done.error()));
  }
  if (auto done = tx->Commit(); !done) return std::unexpected(std::move(done.error()));
  return id;
}

namespace {

// Every stored trade with its fee, in the order of the scan (id order).
Result<DatedTrades> scanTrades(DB& db) {
  ScanTarget target;
  Result<std::unordered_map<int64_t, double>> fees;
  {
    auto conn = db.Acquire();
    if (!conn) return std::unexpected(std::move(conn.error()));
    fees = ReadTradeFees(**conn);
    if (!fees) return std::unexpected(std::move(fees.error()));
    target.out.Trades.reserve(tradeCountHint.load(std::memory_order_relaxed) + 64);
    auto scanned = (*conn)->ScanRows(kScanColumns, "trades",
                                     [&target](const Row& row) { return addDatedTrade(target, row); });
    if (!scanned) return std::unexpected(std::move(scanned.error()));
  }
  std::vector<DatedTrade>& trades = target.out.Trades;
  tradeCountHint.store(trades.size(), std::memory_order_relaxed);
  if (!fees->empty()) {
    for (DatedTrade& t : trades) {
      if (auto it = fees->find(t.ID); it != fees->end()) t.Fee = it->second;
    }
  }
  return std::move(target.out);
}

// Sort keys: the scan reads in rowid (= id) order, so a trade's place in it
// stands for its id whenever the ids came in ascending order.
struct Key {
  int64_t seconds;
  uint32_t nanos;
  uint32_t place;
};

bool keyBefore(const Key& a, const Key& b) {
  return std::tie(a.seconds, a.nanos, a.place) < std::tie(b.seconds, b.nanos, b.place);
}

Key keyOf(const DatedTrade& t, size_t place) {
  return Key{t.Date.Unix(), static_cast<uint32_t>(t.Date.Nanosecond()), static_cast<uint32_t>(place)};
}

// Moves the trades into the order of `keys`.
void permute(std::vector<DatedTrade>& trades, const std::vector<Key>& keys) {
  std::vector<DatedTrade> ordered;
  ordered.reserve(trades.size());
  for (const Key& k : keys) ordered.push_back(std::move(trades[k.place]));
  trades = std::move(ordered);
}

bool ascendingIDs(const std::vector<DatedTrade>& trades) {
  for (size_t i = 1; i < trades.size(); ++i) {
    if (trades[i - 1].ID >= trades[i].ID) return false;
  }
  return true;
}

}  // namespace

Result<DatedTrades> GetDatedTrades(DB& db) {
  auto scanned = scanTrades(db);
  if (!scanned) return scanned;
  std::vector<DatedTrade>& trades = scanned->Trades;
  // Sorted by compact keys, then moved once into place.
  std::vector<Key> keys;
  keys.reserve(trades.size());
  bool sorted = true;
  bool idOrder = true;
  for (size_t i = 0; i < trades.size(); ++i) {
    const DatedTrade& t = trades[i];
    keys.push_back(keyOf(t, i));
    if (i == 0) continue;
    idOrder = idOrder && trades[i - 1].ID < t.ID;
    const Key& a = keys[i - 1];
    const Key& b = keys[i];
    sorted = sorted && std::tie(a.seconds, a.nanos) <= std::tie(b.seconds, b.nanos);
  }
  if (sorted && idOrder) return scanned;
  if (idOrder) {
    std::sort(keys.begin(), keys.end(), keyBefore);
  } else {
    std::sort(keys.begin(), keys.end(), [&](const Key& a, const Key& b) {
      return std::tie(a.seconds, a.nanos, trades[a.place].ID) < std::tie(b.seconds, b.nanos, trades[b.place].ID);
    });
  }
  permute(trades, keys);
  return scanned;
}

Result<DatedTrades> GetDatedTradesBySymbol(DB& db) {
  auto scanned = scanTrades(db);
  if (!scanned) return scanned;
  std::vector<DatedTrade>& trades = scanned->Trades;
  if (!ascendingIDs(trades)) {
    // Not the engine's usual scan order: fall back to the full ordering,
    // which groups nothing but keeps each symbol's trades in date order.
    return GetDatedTrades(db);
  }
  // Counting sort by symbol (stable, so each group stays in id order), then
  // each group sorted by date when it is not already.
  std::vector<size_t> starts(scanned->Texts.size() + 1, 0);
  for (const DatedTrade& t : trades) ++starts[t.Symbol + 1];
  for (size_t i = 1; i < starts.size(); ++i) starts[i] += starts[i - 1];
  std::vector<Key> keys(trades.size());
  {
    std::vector<size_t> next(starts.begin(), starts.end() - 1);
    for (size_t i = 0; i < trades.size(); ++i) keys[next[trades[i].Symbol]++] = keyOf(trades[i], i);
  }
  for (size_t g = 0; g + 1 < starts.size(); ++g) {
    const auto first = keys.begin() + static_cast<std::ptrdiff_t>(starts[g]);
    const auto last = keys.begin() + static_cast<std::ptrdiff_t>(starts[g + 1]);
    if (!std::is_sorted(first, last, keyBefore)) std::sort(first, last, keyBefore);
  }
  permute(trades, keys);
  return scanned;
}

Result<std::vector<model::FeeTrade>> GetFeeTrades(DB& db) {
  auto dated = GetDatedTradesBySymbol(db);
  if (!dated) return std::unexpected(std::move(dated.error()));
  std::vector<model::FeeTrade> out;
  out.reserve(dated->Trades.size());
  for (const DatedTrade& d : dated->Trades) {
    model::FeeTrade& t = out.emplace_back();
    t.ID = d.ID;
    t.Symbol = dated->Texts[d.Symbol];
    t.CurrencyCode = dated->Texts[d.CurrencyCode];
    t.Shares = d.Shares;
    t.Type = d.Type;
    t.Price = d.Price;
    t.Date = d.Date;
    t.Fee = d.Fee;
  }
  return out;
}

}  // namespace database
