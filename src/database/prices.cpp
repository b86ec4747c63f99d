#include "database/prices.h"

#include <algorithm>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>

#include "database/change_log.h"
#include "database/connection.h"
#include "database/query.h"
#include "database/statement.h"
#include "platform/timetext/stored.h"

namespace database {
namespace {

// The batch form: many rows a statement, and no RETURNING row for each.
constexpr std::string_view kInsertPrices = "INSERT INTO prices (symbol, price, date, from_company) VALUES ";
constexpr std::string_view kOnPriceConflict =
    " ON CONFLICT(symbol, date) DO UPDATE SET price = excluded.price, from_company = excluded.from_company";
constexpr std::string_view kUpsertPrice =
    "INSERT INTO prices (symbol, price, date, from_company) VALUES (?, ?, ?, ?) "
    "ON CONFLICT(symbol, date) DO UPDATE SET price = excluded.price, from_company = excluded.from_company "
    "RETURNING id";
// Dates are all UTC texts of one form, so max() is the latest instant.
constexpr std::string_view kFollowLatestPrice =
    "UPDATE companies SET price = ? WHERE symbol = ? "
    "AND ? = (SELECT max(date) FROM prices WHERE symbol = ?)";
constexpr std::string_view kSelectPrices =
    "SELECT id, symbol, price, date, from_company FROM prices ORDER BY date, symbol";
constexpr std::string_view kSelectSymbolPrices =
    "SELECT id, symbol, price, date, from_company FROM prices WHERE symbol = ? ORDER BY date";
// Probes of the UNIQUE(symbol, date) index: the next symbol after one, and
// a symbol's latest row of one kind (dated, or entered with its company),
// at all or at or before a date. Dates are UTC texts of one form, so text
// order is time order; the few company rows a probe steps over are one
// per company.
constexpr std::string_view kFirstPriceSymbol = "SELECT symbol FROM prices ORDER BY symbol LIMIT 1";
constexpr std::string_view kNextPriceSymbol =
    "SELECT symbol FROM prices WHERE symbol > ? ORDER BY symbol LIMIT 1";
constexpr std::string_view kLatestPriceOfKind =
    "SELECT id, symbol, price, date, from_company FROM prices WHERE symbol = ? AND from_company = ? "
    "ORDER BY date DESC LIMIT 1";
constexpr std::string_view kLatestPriceOfKindAt =
    "SELECT id, symbol, price, date, from_company FROM prices WHERE symbol = ? AND from_company = ? "
    "AND date <= ? ORDER BY date DESC LIMIT 1";
constexpr std::string_view kFirstPriceDate =
    "SELECT date FROM prices WHERE symbol = ? ORDER BY date LIMIT 1";
constexpr std::string_view kLastPriceDate =
    "SELECT date FROM prices WHERE symbol = ? ORDER BY date DESC LIMIT 1";
constexpr std::string_view kInsertRates = "INSERT INTO rates (code, rate, date) VALUES ";
constexpr std::string_view kOnRateConflict = " ON CONFLICT(code, date) DO UPDATE SET rate = excluded.rate";
constexpr std::string_view kUpsertRate =
    "INSERT INTO rates (code, rate, date) VALUES (?, ?, ?) "
    "ON CONFLICT(code, date) DO UPDATE SET rate = excluded.rate RETURNING id";
constexpr std::string_view kSelectRates =
    "SELECT id, code, rate, date FROM rates ORDER BY code, date";

using platform::timetext::Time;

// The id a RETURNING upsert gives; `flag`, when given, is the fourth value.
Result<int64_t> upsertReturningID(Connection& conn, std::string_view sql, std::string_view key,
                                  double value, const Time& utc, std::optional<bool> flag = std::nullopt) {
  auto stmt = conn.Prepare(sql);
  if (!stmt) return std::unexpected(std::move(stmt.error()));
  stmt->Bind(1, key).Bind(2, value).Bind(3, utc);
  if (flag) stmt->Bind(4, static_cast<int64_t>(*flag));
  auto row = stmt->Step();
  if (!row) return std::unexpected(std::move(row.error()));
  if (!*row) return platform::Fail("upsert returned no id");
  const int64_t id = stmt->ColumnInt(0);
  // Steps past the row so the statement is complete before the commit.
  if (auto done = stmt->Step(); !done) return std::unexpected(std::move(done.error()));
  return id;
}

// Reads (id, text, number, date) rows into records through `fill`, and
// what follows those columns through `rest`.
struct NoRest {
  void operator()(auto&, const Statement&) const {}
};
template <class T, class Fill, class Rest = NoRest>
Result<std::vector<T>> readDated(Connection& db, std::string_view sql, auto&& bind, Fill&& fill,
                                 Rest&& rest = Rest{}) {
  return QueryAll(db, sql, bind, [&](const Statement& row) -> Result<T> {
    auto date = row.ColumnTime(3);
    if (!date) return std::unexpected(std::move(date.error()));
    T item;
    fill(item, row.ColumnInt(0), row.ColumnText(1), row.ColumnDouble(2), *date);
    rest(item, row);
    return item;
  });
}

// `rows` in key and date order: a file in date order would touch every
// key's part of the (key, date) index once a day, each key's rows in a run
// touch a few pages. Keys are bucketed (few keys, many rows), and a bucket
// is sorted only when it is not in date order already. Stable, so among
// rows of one instant the last in `rows` still stands.
std::vector<const DatedFigure*> keyOrder(const std::vector<DatedFigure>& rows) {
  std::unordered_map<std::string_view, uint32_t> rank;
  for (const DatedFigure& f : rows) rank.try_emplace(f.Key, 0);
  std::vector<std::string_view> keys;
  keys.reserve(rank.size());
  for (const auto& [key, _] : rank) keys.push_back(key);
  std::sort(keys.begin(), keys.end());
  std::vector<size_t> start(keys.size() + 1, 0);
  for (uint32_t i = 0; i < keys.size(); ++i) rank[keys[i]] = i;
  std::vector<uint32_t> of(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) ++start[(of[i] = rank[rows[i].Key]) + 1];
  for (size_t k = 1; k < start.size(); ++k) start[k] += start[k - 1];
  std::vector<const DatedFigure*> order(rows.size());
  std::vector<size_t> next(start.begin(), start.end() - 1);
  for (size_t i = 0; i < rows.size(); ++i) order[next[of[i]]++] = &rows[i];
  const auto earlier = [](const DatedFigure* a, const DatedFigure* b) { return a->Date.Before(b->Date); };
  for (size_t k = 0; k < keys.size(); ++k) {
    const auto first = order.begin() + static_cast<ptrdiff_t>(start[k]);
    const auto last = order.begin() + static_cast<ptrdiff_t>(start[k + 1]);
    if (!std::is_sorted(first, last, earlier)) std::stable_sort(first, last, earlier);
  }
  return order;
}

// Upserts every figure of `rows` inside the caller's transaction, in
// keyOrder, by `insert` with rows of values and `onConflict`; `flag`, when
// given, is the fourth value of each. Many rows go in one statement, which
// runs them in their order, as one statement a row would.
Status upsertAll(Connection& conn, std::string_view insert, std::string_view onConflict,
                 const std::vector<DatedFigure>& rows, std::optional<bool> flag = std::nullopt) {
  constexpr size_t kBatch = 64;
  const std::vector<const DatedFigure*> order = keyOrder(rows);
  const std::string_view values = flag ? "(?, ?, ?, ?)" : "(?, ?, ?)";
  const int width = flag ? 4 : 3;
  auto sqlOf = [&](size_t n) {
    std::string sql(insert);
    for (size_t i = 0; i < n; ++i) sql.append(i == 0 ? "" : ", ").append(values);
    return sql.append(onConflict);
  };
  const std::string many = sqlOf(kBatch), one = sqlOf(1);
  // A file of closes has a few dates for many rows: each instant's stored
  // text is made once, for the first few thousand instants (Bind copies).
  constexpr size_t kKeptTexts = 8192;
  std::map<std::pair<int64_t, int32_t>, std::string> texts;
  std::string made;
  for (size_t at = 0; at < order.size();) {
    const size_t n = order.size() - at >= kBatch ? kBatch : 1;
    auto stmt = conn.Prepare(n == kBatch ? many : one);
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    for (size_t i = 0; i < n; ++i) {
      const DatedFigure& f = *order[at + i];
      const std::pair<int64_t, int32_t> instant{f.Date.Unix(), f.Date.Nanosecond()};
      auto kept = texts.find(instant);
      if (kept == texts.end()) {
        made = platform::timetext::FormatStored(f.Date.In(0));
        if (texts.size() < kKeptTexts) kept = texts.emplace(instant, made).first;
      }
      const int base = static_cast<int>(i) * width;
      stmt->Bind(base + 1, f.Key).Bind(base + 2, f.Value);
      stmt->Bind(base + 3, std::string_view(kept != texts.end() ? kept->second : made));
      if (flag) stmt->Bind(base + 4, static_cast<int64_t>(*flag));
    }
    if (auto done = stmt->Run(); !done) return done;
    at += n;
  }
  return {};
}

void fillPrice(model::StoredPrice& p, int64_t id, std::string text, double value, const Time& at) {
  p.ID = id;
  p.Symbol = std::move(text);
  p.Price = value;
  p.Date = at;
}

void fillFromCompany(model::StoredPrice& p, const Statement& row) { p.FromCompany = row.ColumnInt(4) != 0; }

}  // namespace

Status InsertPrices(DB& db, const std::vector<DatedFigure>& prices) {
  auto conn = db.Acquire();
  if (!conn) return std::unexpected(std::move(conn.error()));
  auto tx = Transaction::BeginImmediate(**conn);
  if (!tx) return std::unexpected(std::move(tx.error()));
  const bool quiet = prices.size() >= kQuietWriteRows;
  if (quiet) {
    if (auto done = BeginQuietWrite(**conn); !done) return done;
  }
  if (auto done = upsertAll(**conn, kInsertPrices, kOnPriceConflict, prices, false); !done) return done;
  // Only the latest of a symbol's new prices can be its latest stored one;
  // among equal instants the one stored last stands.
  std::map<std::string_view, const DatedFigure*> latest;
  for (const DatedFigure& f : prices) {
    auto [it, fresh] = latest.try_emplace(f.Key, &f);
    if (!fresh && !f.Date.Before(it->second->Date)) it->second = &f;
  }
  for (const auto& [symbol, f] : latest) {
    const Time utc = f->Date.In(0);
    auto follow = Execute(**conn, kFollowLatestPrice, [&](Statement& stmt) {
      stmt.Bind(1, f->Value).Bind(2, symbol).Bind(3, utc).Bind(4, symbol);
    });
    if (!follow) return std::unexpected(std::move(follow.error()));
  }
  if (quiet) {
    if (auto done = EndQuietWrite(**conn); !done) return done;
  }
  return tx->Commit();
}

Status InsertRates(DB& db, const std::vector<DatedFigure>& rates) {
  auto conn = db.Acquire();
  if (!conn) return std::unexpected(std::move(conn.error()));
  auto tx = Transaction::BeginImmediate(**conn);
  if (!tx) return std::unexpected(std::move(tx.error()));
  const bool quiet = rates.size() >= kQuietWriteRows;
  if (quiet) {
    if (auto done = BeginQuietWrite(**conn); !done) return done;
  }
  if (auto done = upsertAll(**conn, kInsertRates, kOnRateConflict, rates); !done) return done;
  if (quiet) {
    if (auto done = EndQuietWrite(**conn); !done) return done;
  }
  return tx->Commit();
}

Result<int64_t> InsertPrice(DB& db, std::string_view symbol, double price, const Time& date, bool fromCompany) {
  auto conn = db.Acquire();
  if (!conn) return std::unexpected(std::move(conn.error()));
  auto tx = Transaction::BeginImmediate(**conn);
  if (!tx) return std::unexpected(std::move(tx.error()));
  const Time utc = date.In(0);
  auto id = upsertReturningID(**conn, kUpsertPrice, symbol, price, utc, fromCompany);
  if (!id) return id;
  auto follow = Execute(**conn, kFollowLatestPrice, [&](Statement& stmt) {
    stmt.Bind(1, price).Bind(2, symbol).Bind(3, utc).Bind(4, symbol);
  });
  if (!follow) return std::unexpected(std::move(follow.error()));
  if (auto done = tx->Commit(); !done) return std::unexpected(std::move(done.error()));
  return id;
}

Result<std::vector<model::StoredPrice>> GetPrices(DB& db, std::optional<std::string_view> symbol) {
  auto conn = db.Acquire();
  if (!conn) return std::unexpected(std::move(conn.error()));
  return GetPrices(**conn, symbol);
}

Result<std::vector<model::StoredPrice>> GetPrices(Connection& db, std::optional<std::string_view> symbol) {
  return readDated<model::StoredPrice>(
      db, symbol ? kSelectSymbolPrices : kSelectPrices,
      [&](Statement& stmt) {
        if (symbol) stmt.Bind(1, *symbol);
      },
      fillPrice, fillFromCompany);
}

Result<std::vector<model::StoredPrice>> GetLatestPrices(DB& db) {
  auto conn = db.Acquire();
  if (!conn) return std::unexpected(std::move(conn.error()));
  // Every probe in one state of the file.
  auto tx = Transaction::BeginRead(**conn);
  if (!tx) return std::unexpected(std::move(tx.error()));
  return GetLatestPrices(**conn, std::nullopt);
}

namespace {

// A symbol's earliest row after a date, of either kind, by the same index.
constexpr std::string_view kNextPriceDate =
    "SELECT date FROM prices WHERE symbol = ? AND date > ? ORDER BY date LIMIT 1";

// GetLatestPrices at `at`; with `window`, also what LatestPricesAt tells
// beside them (one more probe a symbol).
Result<std::vector<model::StoredPrice>> latestPrices(Connection& conn, const std::optional<Time>& at,
                                                     LatestPricesAt* window) {
  std::vector<model::StoredPrice> out;
  std::string symbol;
  const std::string bound = at ? platform::timetext::FormatStored(at->In(0)) : std::string();
  // The latest row of `symbol` of one kind, appended; whether there was one.
  auto latest = [&](bool fromCompany) -> Result<bool> {
    auto stmt = conn.Prepare(at ? kLatestPriceOfKindAt : kLatestPriceOfKind);
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    stmt->Bind(1, symbol).Bind(2, static_cast<int64_t>(fromCompany));
    if (at) stmt->Bind(3, bound);
    auto row = stmt->Step();
    if (!row || !*row) return row;
    auto date = stmt->ColumnTime(3);
    if (!date) return std::unexpected(std::move(date.error()));
    if (window != nullptr) window->latest = std::max(window->latest, stmt->ColumnText(3));
    model::StoredPrice& p = out.emplace_back();
    fillPrice(p, stmt->ColumnInt(0), stmt->ColumnText(1), stmt->ColumnDouble(2), *date);
    fillFromCompany(p, *stmt);
    return true;
  };
  // The earliest row of `symbol` after the bound, of either kind.
  auto next = [&]() -> Status {
    auto stmt = conn.Prepare(kNextPriceDate);
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    stmt->Bind(1, symbol).Bind(2, bound);
    auto row = stmt->Step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (*row) {
      std::string date = stmt->ColumnText(0);
      if (!window->next || date < *window->next) window->next = std::move(date);
    }
    return {};
  };
  for (bool first = true;; first = false) {
    auto nextSymbol = conn.Prepare(first ? kFirstPriceSymbol : kNextPriceSymbol);
    if (!nextSymbol) return std::unexpected(std::move(nextSymbol.error()));
    if (!first) nextSymbol->Bind(1, symbol);
    auto row = nextSymbol->Step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) return out;
    symbol = nextSymbol->ColumnText(0);
    if (window != nullptr && at) {
      if (auto done = next(); !done) return std::unexpected(std::move(done.error()));
    }
    auto dated = latest(false);
    if (!dated) return std::unexpected(std::move(dated.error()));
    if (*dated) continue;
    if (auto entered = latest(true); !entered) return std::unexpected(std::move(entered.error()));
  }
}

}  // namespace

Result<std::vector<model::StoredPrice>> GetLatestPrices(Connection& conn, const std::optional<Time>& at) {
  return latestPrices(conn, at, nullptr);
}

Result<LatestPricesAt> GetLatestPricesWindow(Connection& conn, const Time& at) {
  LatestPricesAt out;
  auto prices = latestPrices(conn, at, &out);
  if (!prices) return std::unexpected(std::move(prices.error()));
  out.prices = std::move(*prices);
  return out;
}

bool SamePricesAt(const LatestPricesAt& window, const Time& other) {
  const std::string bound = platform::timetext::FormatStored(other.In(0));
  return bound >= window.latest && (!window.next || bound < *window.next);
}

Result<std::optional<PriceSpan>> GetPriceSpan(DB& db, std::string_view symbol) {
  auto conn = db.Acquire();
  if (!conn) return std::unexpected(std::move(conn.error()));
  // Both ends from one state of the file.
  auto tx = Transaction::BeginRead(**conn);
  if (!tx) return std::unexpected(std::move(tx.error()));
  std::optional<Time> ends[2];
  for (int i = 0; i < 2; ++i) {
    auto stmt = (*conn)->Prepare(i == 0 ? kFirstPriceDate : kLastPriceDate);
    if (!stmt) return std::unexpected(std::move(stmt.error()));
    stmt->Bind(1, symbol);
    auto row = stmt->Step();
    if (!row) return std::unexpected(std::move(row.error()));
    if (!*row) return std::nullopt;
    auto date = stmt->ColumnTime(0);
    if (!date) return std::unexpected(std::move(date.error()));
    ends[i] = *date;
  }
  return PriceSpan{*ends[0], *ends[1]};
}

Result<int64_t> InsertRate(DB& db, std::string_view code, double rate, const Time& date) {
  auto conn = db.Acquire();
  if (!conn) return std::unexpected(std::move(conn.error()));
  return upsertReturningID(**conn, kUpsertRate, code, rate, date.In(0));
}

Result<std::vector<model::ExchangeRate>> GetRates(DB& db) {
  auto conn = db.Acquire();
  if (!conn) return std::unexpected(std::move(conn.error()));
  return GetRates(**conn);
}

Result<std::vector<model::ExchangeRate>> GetRates(Connection& db) {
  return readDated<model::ExchangeRate>(
      db, kSelectRates, NoBind, [](model::ExchangeRate& r, int64_t id, std::string text, double value, const Time& at) {
        r.ID = id;
        r.Code = std::move(text);
        r.Rate = value;
        r.Date = at;
      });
}

}  // namespace database
