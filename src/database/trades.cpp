#include "database/trades.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "database/accounts.h"
#include "database/cash.h"
#include "database/change_log.h"
#include "database/dividends.h"
#include "database/query.h"
#include "database/splits.h"
#include "platform/timetext/stored.h"

namespace database {
namespace {

using platform::timetext::Time;

constexpr std::string_view kSelectTrades =
    "SELECT symbol, currency_code, shares, product, type, price, traded_at FROM trades";
constexpr std::string_view kSelectTradeRecords =
    "SELECT id, symbol, currency_code, shares, product, type, price, traded_at FROM trades ORDER BY id";
constexpr std::string_view kUpdateTrade =
    "UPDATE trades SET symbol = ?, currency_code = ?, shares = ?, product = ?, type = ?, price = ?, "
    "traded_at = ? WHERE id = ? RETURNING id";
constexpr std::string_view kDeleteTrade = "DELETE FROM trades WHERE id = ? RETURNING id";
constexpr std::string_view kDeleteFee = "DELETE FROM trade_fees WHERE trade_id = ?";
constexpr std::string_view kUpsertFee =
    "INSERT INTO trade_fees (trade_id, fee) VALUES (?, ?) "
    "ON CONFLICT(trade_id) DO UPDATE SET fee = excluded.fee";
// Handed to ScanRows, which calls back from inside the engine's scan and so
// spares a round trip per row.
constexpr std::string_view kScanColumns = "id, symbol, currency_code, shares, type, price, traded_at, product";
// One symbol's trades: few rows, so the fee and the account come by joins.
constexpr std::string_view kSelectSymbolTrades =
    "SELECT t.symbol, t.currency_code, t.shares, t.product, t.type, t.price, t.traded_at, t.id, "
    "coalesce(f.fee, 0), coalesce(a.account_id, 0) FROM trades t "
    "LEFT JOIN trade_fees f ON f.trade_id = t.id LEFT JOIN trade_accounts a ON a.trade_id = t.id "
    "WHERE t.symbol = ? ORDER BY t.id";
// Read apart from the trades: most trades have no fee, and a join would
// cost a lookup for every one of them.
constexpr std::string_view kSelectFees = "SELECT trade_id, fee FROM trade_fees";

// Rows of one import statement. The table's AUTOINCREMENT bookkeeping runs
// once a statement, so many rows a statement save most of its cost.
constexpr size_t kTradeBatch = 64;

// The lists only grow; the last size read is a good first reserve.
std::atomic<size_t> tradeCountHint{0};

// kInsertTrade with kTradeBatch rows of parameters; fixed text.
const std::string& insertTradeBatch() {
  static const std::string sql = [] {
    std::string s(kInsertTrade);
    for (size_t i = 1; i < kTradeBatch; ++i) s += ", (?, ?, ?, ?, ?, ?, ?)";
    return s;
  }();
  return sql;
}

// A stored REAL share count; one that is no quantity reads as the engine's
// integer conversion of it, as every share count did before fractions.
model::Quantity sharesFromReal(double v, int64_t asInteger) {
  if (auto q = model::Quantity::FromDouble(v)) return *q;
  return model::Quantity(asInteger);
}

// Sets the fee of trade `id` (0 removes its row).
Status writeTradeFee(Connection& conn, int64_t id, double fee) {
  auto stmt = conn.Prepare(fee == 0 ? kDeleteFee : kUpsertFee);
  if (!stmt) return std::unexpected(std::move(stmt.error()));
  stmt->Bind(1, id);
  if (fee != 0) stmt->Bind(2, fee);
  return stmt->Run();
}

// Fee rows of one statement, as kTradeBatch is for trades.
constexpr size_t kFeeBatch = 128;

// kUpsertFee with kFeeBatch rows of parameters; fixed text.
const std::string& upsertFeeBatch() {
  static const std::string sql = [] {
    const std::string_view values = "VALUES (?, ?) ";
    const size_t at = kUpsertFee.find(values) + values.size() - 1;
    std::string s(kUpsertFee.substr(0, at));
    for (size_t i = 1; i < kFeeBatch; ++i) s += ", (?, ?)";
    s += kUpsertFee.substr(at);
    return s;
  }();
  return sql;
}

// Sets the fees of many new trades at once; those of 0 are skipped (the
// trades are new and have none yet).
Status writeNewTradeFees(Connection& conn, const std::vector<std::pair<int64_t, double>>& fees) {
  std::vector<const std::pair<int64_t, double>*> nonzero;
  for (const auto& f : fees) {
    if (f.second != 0) nonzero.push_back(&f);
  }
  if (nonzero.empty()) return {};
  auto single = conn.Prepare(kUpsertFee);
  if (!single) return std::unexpected(std::move(single.error()));
  size_t i = 0;
  if (nonzero.size() >= kFeeBatch) {
    auto batch = conn.Prepare(upsertFeeBatch());
    if (!batch) return std::unexpected(std::move(batch.error()));
    for (; i + kFeeBatch <= nonzero.size(); i += kFeeBatch) {
      for (size_t k = 0; k < kFeeBatch; ++k) {
        const int at = static_cast<int>(2 * k);
        batch->Bind(at + 1, nonzero[i + k]->first).Bind(at + 2, nonzero[i + k]->second);
      }
      if (auto done = batch->Run(); !done) return done;
    }
  }
  for (; i < nonzero.size(); ++i) {
    single->Bind(1, nonzero[i]->first).Bind(2, nonzero[i]->second);
    if (auto done = single->Run(); !done) return done;
  }
  return {};
}

// The trades' id span, an upper bound on how many there are read from the
// ends of the key (a count would read the whole index), and the stored text
// of the index by symbol ('' when the file has none).
constexpr std::string_view kSelectIndexState =
    "SELECT coalesce((SELECT max(id) FROM trades) - (SELECT min(id) FROM trades) + 1, 0), "
    "coalesce((SELECT sql FROM sqlite_schema WHERE type = 'index' AND name = ?), '')";

// An import of at least 1 / kRebuildShare as many trades as are stored
// rebuilds the index by symbol: one sorted pass over every trade then costs
// less than the inserts at scattered places of it. Measured through the
// server, the two break even near a tenth (a quarter at a million trades)
// and the rebuild is clearly ahead from a half on.
constexpr int64_t kRebuildShare = 2;

// Whether an import of `trades` new trades drops and rebuilds the index by
// symbol. Only the index as the migration made it: one made otherwise by
// hand is left to the inserts.
Result<bool> rebuildsSymbolIndex(Connection& conn, size_t trades) {
  if (trades < kQuietWriteRows) return false;
  int64_t stored = 0;
  bool ours = false;
  auto done = conn.ForEachRow(
      kSelectIndexState, [](Statement& stmt) { stmt.Bind(1, kTradesBySymbol); },
      [&](const Statement& row) {
        stored = row.ColumnInt(0);
        ours = row.ColumnTextView(1) == kCreateTradesBySymbol;
      });
  if (!done) return std::unexpected(std::move(done.error()));
  return ours && static_cast<int64_t>(trades) * kRebuildShare >= stored;
}

// Files the new trades (ids in `stored`, in the rows' trade order) that
// name an account.
Status fileImportedTrades(Connection& conn, const std::vector<ImportRow>& rows,
                          const std::vector<std::pair<int64_t, double>>& stored) {
  size_t k = 0;
  for (const ImportRow& row : rows) {
    const auto* t = std::get_if<model::Trade>(&row);
    if (t == nullptr) continue;
    if (t->AccountID != 0) {
      if (auto done = SetTradeAccount(conn, stored[k].first, t->AccountID); !done) return done;
    }
    ++k;
  }
  return {};
}

// Every fee other than 0, by trade id.
Result<std::unordered_map<int64_t, double>> readTradeFees(Connection& conn) {
  std::unordered_map<int64_t, double> fees;
  auto done = conn.ForEachRow(kSelectFees, NoBind,
                              [&](const Statement& row) { fees[row.ColumnInt(0)] = row.ColumnDouble(1); });
  if (!done) return std::unexpected(std::move(done.error()));
  return fees;
}

// Runs a "... WHERE id = ? RETURNING id" statement; true when a row matched.
Result<bool> touched(Statement& stmt) {
  auto row = stmt.Step();
  if (!row) return std::unexpected(std::move(row.error()));
  const bool found = *row;
  if (found) {
    if (auto rest = stmt.Step(); !rest) return std::unexpected(std::move(rest.error()));
  }
  return found;
}

// Prepares `sql`, lets `bind` set its parameters and runs it as above.
Result<bool> changeRow(Connection& conn, std::string_view sql, auto&& bind) {
  auto stmt = conn.Prepare(sql);
  if (!stmt) return std::unexpected(std::move(stmt.error()));
  bind(*stmt);
  return touched(*stmt);
}

// Appends the trade of one scanned row (kScanColumns).
Status addScanned(std::vector<model::Trade>& trades, const Row& row) {
  Time date;
  if (row.IsText(6)) {
    date = platform::timetext::ParseStored(row.TextView(6));
  } else if (row.IsInteger(6)) {
    date = platform::timetext::FromStoredInteger(row.Int(6));
  } else {
    return platform::Fail("traded_at: not a time");
  }
  model::Trade& t = trades.emplace_back();
  t.ID = row.Int(0);
  t.Symbol = row.TextView(1);
  t.CurrencyCode = row.TextView(2);
  t.Shares = row.IsReal(3) ? sharesFromReal(row.Double(3), row.Int(3)) : model::Quantity(row.Int(3));
  t.Type = static_cast<model::TradeType>(row.Int(4));
  t.Price = row.Double(5);
  t.Date = date;
  t.Product = static_cast<model::TradeProduct>(row.Int(7));
  return {};
}

// Every stored trade with its fee, in the order of the scan (id order).
Result<std::vector<model::Trade>> scanTrades(Connection& conn) {
  std::vector<model::Trade> trades;
  auto fees = readTradeFees(conn);
  if (!fees) return std::unexpected(std::move(fees.error()));
  trades.reserve(tradeCountHint.load(std::memory_order_relaxed) + 64);
  auto scanned = conn.ScanRows(kScanColumns, "trades", [&trades](const Row& row) { return addScanned(trades, row); });
  if (!scanned) return std::unexpected(std::move(scanned.error()));
  tradeCountHint.store(trades.size(), std::memory_order_relaxed);
  if (!fees->empty()) {
    for (model::Trade& t : trades) {
      if (auto it = fees->find(t.ID); it != fees->end()) t.Fee = it->second;
    }
  }
  return trades;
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

Key keyOf(const model::Trade& t, size_t place) {
  return Key{t.Date.Unix(), static_cast<uint32_t>(t.Date.Nanosecond()), static_cast<uint32_t>(place)};
}

// Moves the trades into the order of `keys` (place i takes the trade at
// keys[i].place), in place: one cycle of the permutation after another,
// so that no second list of every trade is ever held.
void permute(std::vector<model::Trade>& trades, const std::vector<Key>& keys) {
  std::vector<bool> placed(trades.size());
  for (size_t start = 0; start < trades.size(); ++start) {
    if (placed[start]) continue;
    placed[start] = true;
    if (keys[start].place == start) continue;
    model::Trade held = std::move(trades[start]);
    size_t at = start;
    for (;;) {
      const size_t from = keys[at].place;
      if (from == start) {
        trades[at] = std::move(held);
        break;
      }
      trades[at] = std::move(trades[from]);
      placed[from] = true;
      at = from;
    }
  }
}

bool ascendingIDs(const std::vector<model::Trade>& trades) {
  for (size_t i = 1; i < trades.size(); ++i) {
    if (trades[i - 1].ID >= trades[i].ID) return false;
  }
  return true;
}

void byDate(std::vector<model::Trade>& trades) {
  // Sorted by compact keys, then moved once into place.
  std::vector<Key> keys;
  keys.reserve(trades.size());
  bool sorted = true;
  bool idOrder = true;
  for (size_t i = 0; i < trades.size(); ++i) {
    const model::Trade& t = trades[i];
    keys.push_back(keyOf(t, i));
    if (i == 0) continue;
    idOrder = idOrder && trades[i - 1].ID < t.ID;
    const Key& a = keys[i - 1];
    const Key& b = keys[i];
    sorted = sorted && std::tie(a.seconds, a.nanos) <= std::tie(b.seconds, b.nanos);
  }
  if (sorted && idOrder) return;
  if (idOrder) {
    std::sort(keys.begin(), keys.end(), keyBefore);
  } else {
    std::sort(keys.begin(), keys.end(), [&](const Key& a, const Key& b) {
      return std::tie(a.seconds, a.nanos, trades[a.place].ID) < std::tie(b.seconds, b.nanos, trades[b.place].ID);
    });
  }
  permute(trades, keys);
}

void bySymbol(std::vector<model::Trade>& trades) {
  if (!ascendingIDs(trades)) {
    // Not the engine's usual scan order: fall back to the full ordering,
    // which groups nothing but keeps each symbol's trades in date order.
    return byDate(trades);
  }
  // Counting sort by symbol (stable, so each group stays in id order), then
  // each group sorted by date when it is not already.
  std::unordered_map<std::string_view, uint32_t> groupOf;
  std::vector<uint32_t> group(trades.size());
  std::vector<size_t> starts(1, 0);
  for (size_t i = 0; i < trades.size(); ++i) {
    auto [it, fresh] = groupOf.try_emplace(trades[i].Symbol, static_cast<uint32_t>(starts.size() - 1));
    if (fresh) starts.push_back(0);
    group[i] = it->second;
    ++starts[it->second + 1];
  }
  for (size_t i = 1; i < starts.size(); ++i) starts[i] += starts[i - 1];
  std::vector<Key> keys(trades.size());
  {
    std::vector<size_t> next(starts.begin(), starts.end() - 1);
    for (size_t i = 0; i < trades.size(); ++i) keys[next[group[i]]++] = keyOf(trades[i], i);
  }
  for (size_t g = 0; g + 1 < starts.size(); ++g) {
    const auto first = keys.begin() + static_cast<std::ptrdiff_t>(starts[g]);
    const auto last = keys.begin() + static_cast<std::ptrdiff_t>(starts[g + 1]);
    if (!std::is_sorted(first, last, keyBefore)) std::sort(first, last, keyBefore);
  }
  permute(trades, keys);
}

}  // namespace

void BindShares(Statement& stmt, int index, const model::Quantity& shares) {
  if (auto whole = shares.AsWhole()) {
    stmt.Bind(index, *whole);
  } else {
    stmt.Bind(index, shares.ToDouble());
  }
}

model::Quantity ColumnShares(const Statement& row, int column) {
  if (row.ColumnIsReal(column)) return sharesFromReal(row.ColumnDouble(column), row.ColumnInt(column));
  return model::Quantity(row.ColumnInt(column));
}

void BindTrade(Statement& stmt, const model::Trade& t, int from) {
  stmt.Bind(from + 1, t.Symbol).Bind(from + 2, t.CurrencyCode);
  BindShares(stmt, from + 3, t.Shares);
  stmt.Bind(from + 4, static_cast<int64_t>(t.Product))
      .Bind(from + 5, static_cast<int64_t>(t.Type))
      .Bind(from + 6, t.Price)
      .Bind(from + 7, t.Date);
}

Result<model::Trade> ReadTrade(const Statement& row, int from) {
  auto date = row.ColumnTime(from + 6);
  if (!date) return std::unexpected(std::move(date.error()));
  model::Trade t;
  t.Symbol = row.ColumnTextView(from);
  t.CurrencyCode = row.ColumnTextView(from + 1);
  t.Shares = ColumnShares(row, from + 2);
  t.Product = static_cast<model::TradeProduct>(row.ColumnInt(from + 3));
  t.Type = static_cast<model::TradeType>(row.ColumnInt(from + 4));
  t.Price = row.ColumnDouble(from + 5);
  t.Date = *date;
  return t;
}

Result<int64_t> InsertTrade(DB& db, const model::Trade& trade) {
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
  if (trade.Fee != 0) {
    if (auto done = writeTradeFee(**conn, id, trade.Fee); !done) return std::unexpected(std::move(done.error()));
  }
  if (trade.AccountID != 0) {
    if (auto done = SetTradeAccount(**conn, id, trade.AccountID); !done) return std::unexpected(std::move(done.error()));
  }
  if (auto done = tx->Commit(); !done) return std::unexpected(std::move(done.error()));
  return id;
}

Result<std::vector<model::Trade>> GetTrades(DB& db) {
  auto conn = db.Acquire();
  if (!conn) return std::unexpected(std::move(conn.error()));
  std::vector<model::Trade> trades;
  trades.reserve(tradeCountHint.load(std::memory_order_relaxed) + 64);
  auto done = (*conn)->ForEachRow(kSelectTrades, NoBind, [&trades](const Statement& row) -> Status {
    auto t = ReadTrade(row);
    if (!t) return std::unexpected(std::move(t.error()));
    trades.push_back(std::move(*t));
    return {};
  });
  if (!done) return std::unexpected(std::move(done.error()));
  tradeCountHint.store(trades.size(), std::memory_order_relaxed);
  return trades;
}

Result<std::vector<model::Trade>> GetTradeRecords(DB& db) {
  auto conn = db.Acquire();
  if (!conn) return std::unexpected(std::move(conn.error()));
  auto fees = readTradeFees(**conn);
  if (!fees) return std::unexpected(std::move(fees.error()));
  return QueryAll(**conn, kSelectTradeRecords, NoBind, [&](const Statement& row) -> Result<model::Trade> {
    auto trade = ReadTrade(row, 1);
    if (!trade) return std::unexpected(std::move(trade.error()));
    trade->ID = row.ColumnInt(0);
    if (auto f = fees->find(trade->ID); f != fees->end()) trade->Fee = f->second;
    return trade;
  });
}

Result<std::vector<model::Trade>> ScanTrades(Connection& conn, TradeOrder order) {
  auto trades = scanTrades(conn);
  if (!trades) return trades;
  if (order == TradeOrder::ByDate) {
    byDate(*trades);
  } else {
    bySymbol(*trades);
  }
  return trades;
}

Result<std::vector<model::Trade>> ScanSymbolTrades(Connection& conn, std::string_view symbol) {
  std::vector<model::Trade> trades;
  auto done = conn.ForEachRow(
      kSelectSymbolTrades, [&](Statement& stmt) { stmt.Bind(1, symbol); },
      [&trades](const Statement& row) -> Status {
        auto t = ReadTrade(row);
        if (!t) return std::unexpected(std::move(t.error()));
        t->ID = row.ColumnInt(7);
        t->Fee = row.ColumnDouble(8);
        t->AccountID = row.ColumnInt(9);
        trades.push_back(std::move(*t));
        return {};
      });
  if (!done) return std::unexpected(std::move(done.error()));
  byDate(trades);
  return trades;
}

Result<std::vector<model::Trade>> ScanTrades(DB& db, TradeOrder order) {
  auto conn = db.Acquire();
  if (!conn) return std::unexpected(std::move(conn.error()));
  return ScanTrades(**conn, order);
}

namespace {

// Runs `change` inside one write transaction and commits when it found its row.
Result<bool> inTransaction(DB& db, auto&& change) {
  auto conn = db.Acquire();
  if (!conn) return std::unexpected(std::move(conn.error()));
  auto tx = Transaction::BeginImmediate(**conn);
  if (!tx) return std::unexpected(std::move(tx.error()));
  Result<bool> found = change(**conn);
  if (!found || !*found) return found;
  if (auto done = tx->Commit(); !done) return std::unexpected(std::move(done.error()));
  return true;
}

}  // namespace

Result<bool> UpdateTrade(DB& db, int64_t id, const model::Trade& trade) {
  return inTransaction(db, [&](Connection& conn) -> Result<bool> {
    auto found = changeRow(conn, kUpdateTrade, [&](Statement& stmt) {
      BindTrade(stmt, trade);
      stmt.Bind(8, id);
    });
    if (!found || !*found) return found;
    if (auto done = writeTradeFee(conn, id, trade.Fee); !done) return std::unexpected(std::move(done.error()));
    if (trade.AccountID != 0) {
      if (auto done = SetTradeAccount(conn, id, trade.AccountID); !done) return std::unexpected(std::move(done.error()));
    }
    return true;
  });
}

Result<bool> DeleteTrade(DB& db, int64_t id) {
  return inTransaction(db, [&](Connection& conn) -> Result<bool> {
    // The fee goes first: its row refers to the trade.
    if (auto done = writeTradeFee(conn, id, 0); !done) return std::unexpected(std::move(done.error()));
    return changeRow(conn, kDeleteTrade, [&](Statement& stmt) { stmt.Bind(1, id); });
  });
}

Status InsertImport(DB& db, const std::vector<ImportRow>& rows, const std::vector<model::Split>& splits) {
  auto conn = db.Acquire();
  if (!conn) return std::unexpected(std::move(conn.error()));
  auto tx = Transaction::BeginImmediate(**conn);
  if (!tx) return std::unexpected(std::move(tx.error()));
  const bool quiet = rows.size() + splits.size() >= kQuietWriteRows;
  if (quiet) {
    if (auto done = BeginQuietWrite(**conn); !done) return done;
  }
  const auto tradeRows =
      std::ranges::count_if(rows, [](const ImportRow& r) { return std::holds_alternative<model::Trade>(r); });
  auto rebuild = rebuildsSymbolIndex(**conn, static_cast<size_t>(tradeRows));
  if (!rebuild) return std::unexpected(std::move(rebuild.error()));
  // Dropped before the inserts are prepared, which then plan without it.
  if (*rebuild) {
    if (auto done = (*conn)->Exec(fmt::format("DROP INDEX {}", kTradesBySymbol)); !done) return done;
  }
  std::vector<std::pair<int64_t, double>> fees;
  {
    auto single = (*conn)->Prepare(kInsertTrade);
    if (!single) return std::unexpected(std::move(single.error()));
    auto batch = (*conn)->Prepare(insertTradeBatch());
    if (!batch) return std::unexpected(std::move(batch.error()));
    auto dividend = (*conn)->Prepare(kInsertDividend);
    if (!dividend) return std::unexpected(std::move(dividend.error()));
    std::vector<size_t> pending;  // trades not yet inserted, in order
    pending.reserve(kTradeBatch);
    auto fail = [](size_t first, size_t last, const platform::Error& e) {
      if (first == last) return platform::Fail(fmt::format("row {}: {}", first, e.text));
      return platform::Fail(fmt::format("rows {} to {}: {}", first, last, e.text));
    };
    auto tradeOf = [&](size_t i) -> const model::Trade& { return std::get<model::Trade>(rows[i]); };
    // A full batch goes in one statement; a shorter run row by row.
    auto flush = [&]() -> Status {
      if (pending.size() == kTradeBatch) {
        for (size_t k = 0; k < pending.size(); ++k) {
          BindTrade(*batch, tradeOf(pending[k]), static_cast<int>(k) * kTradeColumns);
        }
        if (auto done = batch->Run(); !done) return fail(pending.front(), pending.back(), done.error());
        // One statement's rows take consecutive ids, in VALUES order.
        const int64_t first = (*conn)->LastInsertRowId() - static_cast<int64_t>(kTradeBatch) + 1;
        for (size_t k = 0; k < pending.size(); ++k) {
          fees.emplace_back(first + static_cast<int64_t>(k), tradeOf(pending[k]).Fee);
        }
      } else {
        for (size_t i : pending) {
          BindTrade(*single, tradeOf(i));
          if (auto done = single->Run(); !done) return fail(i, i, done.error());
          fees.emplace_back((*conn)->LastInsertRowId(), tradeOf(i).Fee);
        }
      }
      pending.clear();
      return {};
    };
    for (size_t i = 0; i < rows.size(); ++i) {
      if (std::holds_alternative<model::Trade>(rows[i])) {
        pending.push_back(i);
        if (pending.size() == kTradeBatch) {
          if (auto done = flush(); !done) return done;
        }
        continue;
      }
      if (auto done = flush(); !done) return done;
      if (const auto* cash = std::get_if<model::CashEntry>(&rows[i])) {
        if (auto done = InsertCashEntry(**conn, *cash); !done) return fail(i, i, done.error());
        continue;
      }
      const auto& d = std::get<model::Dividend>(rows[i]);
      BindDividend(*dividend, d);
      if (auto done = dividend->Run(); !done) return fail(i, i, done.error());
      if (d.AccountID != 0) {
        if (auto done = SetDividendAccount(**conn, (*conn)->LastInsertRowId(), d.AccountID); !done) {
          return fail(i, i, done.error());
        }
      }
    }
    if (auto done = flush(); !done) return done;
    if (auto done = writeNewTradeFees(**conn, fees); !done) {
      return platform::Fail("fees: " + done.error().text);
    }
    if (auto done = fileImportedTrades(**conn, rows, fees); !done) {
      return platform::Fail("accounts: " + done.error().text);
    }
  }
  for (size_t i = 0; i < splits.size(); ++i) {
    if (auto id = InsertSplit(**conn, splits[i]); !id) {
      return platform::Fail(fmt::format("split {}: {}", i, id.error().text));
    }
  }
  if (*rebuild) {
    if (auto done = (*conn)->Exec(kCreateTradesBySymbol); !done) return done;
  }
  if (quiet) {
    if (auto done = EndQuietWrite(**conn); !done) return done;
  }
  return tx->Commit();
}

}  // namespace database
