/*
 * Reads the position table and replaces its rows, either all of them or those of given symbols.
 * Both replacing functions work on the caller's connection and leave the commit to it;
 * UpdatePositions supplies the lease and transaction for the full replacement. Each position
 * passes through upsertPosition, which takes missing company and currency ids from an IdResolver
 * and runs one prepared statement shared by the whole list. The first failure ends the work, so
 * rows already changed have to be undone by rolling back the transaction.
 */
#include "database/portfolio.h"

#include <fmt/format.h>

#include <atomic>
#include <optional>
#include <unordered_map>
#include <utility>

#include "database/company.h"
#include "database/currency.h"
#include "database/query.h"
#include "database/trades.h"
#include "platform/quote.h"

namespace database {
namespace {

// The join leaves out a company whose currency row is missing, so such a company counts as not
// found.
constexpr std::string_view kSelectCompanyIDs =
    "SELECT c.symbol, c.id FROM companies c JOIN currencies cur ON cur.id = c.currency_id";
constexpr std::string_view kSelectCurrencyIDs = "SELECT code, id FROM currencies";
constexpr std::string_view kSelectPositions =
    "SELECT company_id, symbol, shares, weight, cost_basis, currency_id, currency_code "
    "from position";
constexpr std::string_view kClearPositions = "DELETE FROM position";
// The rows of a symbol (by name or by its company) other than the one of
// the company it is stored under next (none when NULL).
constexpr std::string_view kDropStalePositions =
    "DELETE FROM position WHERE (symbol = ?1 OR company_id IN (SELECT id FROM companies WHERE symbol = ?1)) "
    "AND company_id IS NOT ?2";
constexpr std::string_view kUpsertPosition =
    "INSERT INTO position (company_id, symbol, currency_id, currency_code, shares, weight, "
    "cost_basis) "
    "VALUES (?, ?, ?, ?, ?, ?, ?) "
    "ON CONFLICT(company_id) DO UPDATE SET "
    "symbol        = excluded.symbol, "
    "currency_id   = excluded.currency_id, "
    "currency_code = excluded.currency_code, "
    "shares        = excluded.shares, "
    "weight        = excluded.weight, "
    "cost_basis    = excluded.cost_basis";

// Resolves the ids of a position list on the transaction's own connection
// (another connection would wait for the write lock this one holds). The
// maps are read on first need; answers and failure texts are those of the
// per-symbol and per-code lookups.
class IdResolver {
 public:
  explicit IdResolver(Connection& conn) : conn_(conn) {}

  Result<int64_t> company(const model::Position& p) {
    if (p.CompanyID != 0) return p.CompanyID;
    auto what = [&] { return fmt::format("could not find company {}: ", p.Symbol); };
    return find(companies_, kSelectCompanyIDs, p.Symbol, [&](const std::string& err) {
      return what() + "query company: " + err;
    }, [&] { return what() + "no company with symbol " + platform::Quote(p.Symbol); });
  }

  Result<int64_t> currency(const model::Position& p) {
    if (p.CurrencyID != 0) return p.CurrencyID;
    auto what = [&] { return fmt::format("could not find currency {}: ", p.CurrencyCode); };
    return find(currencies_, kSelectCurrencyIDs, p.CurrencyCode, [&](const std::string& err) {
      return what() + err;
    }, [&] { return what() + "currency with code " + platform::Quote(p.CurrencyCode) + " not found"; });
  }

 private:
  using IdMap = std::unordered_map<std::string, int64_t>;

  // The id of `key` in the map `sql` fills (read on first use).
  Result<int64_t> find(std::optional<IdMap>& map, std::string_view sql, const std::string& key,
                       auto&& readFailure, auto&& notFound) {
    // An empty table still sets the map, so it is read once; a failed read leaves it unset and the
    // next call tries again. Rows added after the read are not seen by this resolver.
    if (!map) {
      if (auto read = load(sql, map); !read) return platform::Fail(readFailure(read.error().text));
    }
    auto it = map->find(key);
    if (it == map->end()) return platform::Fail(notFound());
    return it->second;
  }

  // Every (text, id) pair `sql` returns; `into` is set only on success.
  Status load(std::string_view sql, std::optional<IdMap>& into) {
    IdMap ids;
    auto done = conn_.ForEachRow(sql, NoBind, [&ids](const Statement& row) {
      ids.emplace(row.ColumnText(0), row.ColumnInt(1));
    });
    if (!done) return done;
    into = std::move(ids);
    return {};
  }

  Connection& conn_;
  std::optional<IdMap> companies_;
  std::optional<IdMap> currencies_;
};

// Stores one position, its ids resolved.
Status upsertPosition(IdResolver& ids, Result<Statement>& upsert, const model::Position& p) {
  auto companyID = ids.company(p);
  if (!companyID) return std::unexpected(std::move(companyID.error()));
  auto currencyID = ids.currency(p);
  if (!currencyID) return std::unexpected(std::move(currencyID.error()));
  // The statement is prepared once by the caller, and a failure to prepare it is reported here,
  // after the ids, so that it carries the symbol and an unknown company is reported first.
  if (!upsert) {
    return platform::Fail(fmt::format("failed to upsert position {}: {}", p.Symbol, upsert.error().text));
  }
  upsert->Bind(1, *companyID)
      .Bind(2, p.Symbol)
      .Bind(3, *currencyID)
      .Bind(4, p.CurrencyCode)
      .Bind(6, p.Weight)
      .Bind(7, p.CostBasis);
  // Parameter 5, skipped in the chain above, is set here; all seven are set for each position, so
  // no value of the previous one stays bound.
  BindShares(*upsert, 5, p.Shares);
  if (auto done = upsert->Run(); !done) {
    return platform::Fail(fmt::format("failed to upsert position {}: {}", p.Symbol, done.error().text));
  }
  return {};
}

model::Position readPosition(const Statement& row) {
  model::Position p;
  p.CompanyID = row.ColumnInt(0);
  p.Symbol = row.ColumnTextView(1);
  p.Shares = ColumnShares(row, 2);
  p.Weight = row.ColumnDouble(3);
  p.CostBasis = row.ColumnDouble(4);
  p.CurrencyID = row.ColumnInt(5);
  p.CurrencyCode = row.ColumnTextView(6);
  return p;
}

}  // namespace

Result<std::vector<model::Position>> GetPositions(DB& db) {
  return QueryAll(db, kSelectPositions, NoBind, readPosition);
}

// On a connection inside a transaction this also sees that transaction's own uncommitted rows.
Result<std::vector<model::Position>> GetPositions(Connection& conn) {
  return QueryAll(conn, kSelectPositions, NoBind, readPosition);
}

Status ReplacePositions(Connection& conn, const std::vector<model::Position>& positions) {
  if (auto cleared = Execute(conn, kClearPositions, NoBind, "failed to clear positions"); !cleared) {
    return cleared;
  }
  IdResolver ids(conn);
  auto upsert = conn.Prepare(kUpsertPosition);
  for (const model::Position& p : positions) {
    if (auto done = upsertPosition(ids, upsert, p); !done) return done;
  }
  return {};
}

// For symbols A and B with a position for A alone, A's stale rows are dropped and its row is
// upserted, while B's rows are all dropped. A position whose symbol is not in symbols is ignored.
Status ReplacePositionsOf(Connection& conn, const std::vector<std::string>& symbols,
                          const std::vector<model::Position>& positions) {
  IdResolver ids(conn);
  std::unordered_map<std::string_view, const model::Position*> bySymbol;
  // Keys and pointers refer into positions, which must stay unchanged during the loop; of two
  // positions with one symbol the later is used.
  for (const model::Position& p : positions) bySymbol[p.Symbol] = &p;
  auto drop = conn.Prepare(kDropStalePositions);
  auto upsert = conn.Prepare(kUpsertPosition);
  for (const std::string& symbol : symbols) {
    auto it = bySymbol.find(symbol);
    std::optional<int64_t> keep;
    if (it != bySymbol.end()) {
      // Resolved before the delete, which has to know the row to spare.
      auto companyID = ids.company(*it->second);
      if (!companyID) return std::unexpected(std::move(companyID.error()));
      keep = *companyID;
    }
    if (!drop) return platform::Fail("failed to clear positions: " + drop.error().text);
    drop->Bind(1, symbol);
    if (keep) {
      drop->Bind(2, *keep);
    } else {
      // With NULL bound, company_id IS NOT NULL holds for every row that has a company, so none of
      // the symbol's rows is spared; <> would yield NULL and delete nothing.
      drop->BindNull(2);
    }
    if (auto done = drop->Run(); !done) return platform::Fail("failed to clear positions: " + done.error().text);
    // The upsert conflicts on company_id alone. If a symbol moves from company 3 to 7, the drop
    // removes row 3 and the upsert adds row 7; without the drop both would remain.
    if (it != bySymbol.end()) {
      if (auto done = upsertPosition(ids, upsert, *it->second); !done) return done;
    }
  }
  return {};
}

Status UpdatePositions(DB& db, const std::vector<model::Position>& positions) {
  auto conn = db.Acquire();
  if (!conn) return platform::Fail("failed to clear positions: " + conn.error().text);
  // One transaction: readers keep seeing the old list until the new one is
  // complete, and a failure part-way leaves the old list in place.
  auto tx = Transaction::BeginImmediate(**conn);
  // tx is declared after conn, so on an early return it ends before the lease gives the connection
  // back.
  if (!tx) return platform::Fail("failed to clear positions: " + tx.error().text);
  if (auto done = ReplacePositions(**conn, positions); !done) return done;
  if (auto done = tx->Commit(); !done) {
    return platform::Fail("failed to commit positions: " + done.error().text);
  }
  return {};
}

}  // namespace database
