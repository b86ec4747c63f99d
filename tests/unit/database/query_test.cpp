/*
 * Checks the helpers that prepare, bind, step and read a statement in one call. QueryAll,
 * QueryOne, Execute and ExecuteInsert take the database itself, while ForEachRow and ScanRows are
 * called on a connection the test has leased. Each takes callbacks for its rows or its binding,
 * and the tests fix what happens when preparing, binding, stepping or a callback fails. Most of
 * them rely on the three currencies the fixture inserts, in that order.
 */
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "database/query.h"
#include "temp_db.h"

namespace {

using database::Connection;
using database::NoBind;
using database::Row;
using database::Statement;

// The defaulted comparison is what lets whole vectors and optionals of pairs be checked with one
// EXPECT_EQ.
struct Pair {
  int64_t id;
  std::string code;
  bool operator==(const Pair&) const = default;
};

// Only whether a result failed, and with what.
template <class T>
database::Status statusOf(const database::Result<T>& r) {
  // Dropping the value lets results of different types sit in the same table of cases.
  if (!r) return std::unexpected(r.error());
  return {};
}

// Columns count from 0, while Bind counts parameters from 1. A query read with this must select
// the id first and the code second.
Pair readPair(const Statement& row) { return {row.ColumnInt(0), row.ColumnText(1)}; }

class QueryTest : public dbtest::TempDB {
 protected:
  // In the fresh table the rows get ids 1 for EUR, 2 for USD and 3 for CHF, which the tests below
  // use as literals.
  void SetUp() override {
    TempDB::SetUp();
    exec("INSERT INTO currencies (code, name) VALUES ('EUR', 'Euro'), ('USD', 'Dollar'), "
         "('CHF', 'Franc')");
  }
};

// An empty prefix adds no colon, but an empty inner text still leaves the prefix with its colon
// and space.
TEST(FailWithTest, PrefixesOrPassesTheTextOn) {
  const struct {
    const char* prefix;
    const char* inner;
    const char* want;
  } cases[] = {
      {"", "no such table: x", "no such table: x"},
      {"query company", "no such table: x", "query company: no such table: x"},
      {"failed to insert", "", "failed to insert: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prefix);
    EXPECT_EQ(database::FailWith(c.prefix, {c.inner}).error().text, c.want);
  }
}

// Binding 2 to the only parameter skips EUR. A query that matches no row succeeds with an empty
// list.
TEST_F(QueryTest, QueryAllReadsEveryRowInOrder) {
  auto all = database::QueryAll(db(), "SELECT id, code FROM currencies WHERE id >= ? ORDER BY id",
                                [](Statement& s) { s.Bind(1, 2); }, readPair);
  ASSERT_TRUE(all.has_value()) << all.error().text;
  EXPECT_EQ(*all, (std::vector<Pair>{{2, "USD"}, {3, "CHF"}}));

  auto none = database::QueryAll(db(), "SELECT id, code FROM currencies WHERE id > 9", NoBind,
                                 readPair);
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());
}

// A missing row is a success holding nullopt, so callers must check twice: for failure, then for a
// row.
TEST_F(QueryTest, QueryOneGivesTheFirstRowOrNothing) {
  const struct {
    int64_t id;
    std::optional<Pair> want;
  } cases[] = {{1, Pair{1, "EUR"}}, {3, Pair{3, "CHF"}}, {7, std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    auto one = database::QueryOne(db(), "SELECT id, code FROM currencies WHERE id = ?",
                                  [&](Statement& s) { s.Bind(1, c.id); }, readPair, "get");
    ASSERT_TRUE(one.has_value()) << one.error().text;
    EXPECT_EQ(*one, c.want);
  }
}

// Every helper puts the prefix before the engine's text, for a failure in
// preparing as for one in stepping or reading.
TEST_F(QueryTest, FailuresCarryThePrefix) {
  // A reader may return a Result instead of a plain value, and its failure then ends the query
  // with that text.
  auto readFails = [](const Statement&) -> database::Result<int> {
    return platform::Fail("bad row");
  };
  // The calls run while this array is being built, so all of them are over before the loop looks
  // at the first result.
  const struct {
    const char* name;
    database::Status got;
    const char* want;
  } cases[] = {
      {"all/prepare",
       statusOf(database::QueryAll(db(), "SELECT nope FROM currencies", NoBind, readPair, "list")),
       "list: no such column: nope"},
      {"all/read",
       statusOf(database::QueryAll(db(), "SELECT id FROM currencies", NoBind, readFails, "list")),
       "list: bad row"},
      {"all/unprefixed",
       statusOf(database::QueryAll(db(), "SELECT nope FROM currencies", NoBind, readPair)),
       "no such column: nope"},
      {"one/prepare",
       statusOf(database::QueryOne(db(), "SELECT id FROM nowhere", NoBind, readPair, "get one")),
       "get one: no such table: nowhere"},
      {"one/read",
       statusOf(database::QueryOne(db(), "SELECT id FROM currencies", NoBind, readFails, "get")),
       "get: bad row"},
      {"execute/step",
       database::Execute(db(), "INSERT INTO currencies (code, name) VALUES (?, 'x')",
                         [](Statement& s) { s.Bind(1, "EUR"); }, "add"),
       "add: UNIQUE constraint failed: currencies.code"},
      {"insert/bind",
       statusOf(database::ExecuteInsert(db(), "INSERT INTO currencies (code, name) VALUES (?, 'x')",
                                        [](Statement& s) { s.Bind(2, "GBP"); },
                                        "failed to insert")),
       "failed to insert: column index out of range"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.got.has_value());
    EXPECT_EQ(c.got.error().text, c.want);
  }
  // Neither failing insert may have added a row to the three from SetUp.
  EXPECT_EQ(rows("SELECT count(*) FROM currencies"), (std::vector<std::vector<std::string>>{{"3"}}));
}

// The new id is 4 because it follows the three seeded rows.
TEST_F(QueryTest, ExecuteInsertGivesTheNewRowID) {
  auto id = database::ExecuteInsert(db(), "INSERT INTO currencies (code, name) VALUES (?, ?)",
                                    [](Statement& s) { s.Bind(1, "GBP").Bind(2, "Pound"); });
  ASSERT_TRUE(id.has_value()) << id.error().text;
  EXPECT_EQ(*id, 4);
  EXPECT_EQ(rows("SELECT code FROM currencies WHERE id = 4"),
            (std::vector<std::vector<std::string>>{{"GBP"}}));
}

// A callback that returns a Status can end the loop early; one that returns nothing, as in the
// second run, sees all rows.
TEST_F(QueryTest, ForEachRowStopsAtTheCallbacksFailure) {
  auto lease = db().Acquire();
  ASSERT_TRUE(lease.has_value());
  std::vector<std::string> seen;
  auto done = (*lease)->ForEachRow("SELECT code FROM currencies ORDER BY id", NoBind,
                                   [&](const Statement& row) -> database::Status {
                                     seen.push_back(row.ColumnText(0));
                                     // The row is recorded before the failure is returned, so USD
                                     // is in the list and CHF is never reached.
                                     if (seen.size() == 2) return platform::Fail("enough");
                                     return {};
                                   });
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error().text, "enough");
  EXPECT_EQ(seen, (std::vector<std::string>{"EUR", "USD"}));
  // The statement was reset: the same text runs again from the start.
  seen.clear();
  auto again = (*lease)->ForEachRow("SELECT code FROM currencies ORDER BY id", NoBind,
                                    [&](const Statement& row) { seen.push_back(row.ColumnText(0)); });
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(seen.size(), 3u);
}

TEST_F(QueryTest, ScanRowsSeesEveryRowAndCountsThem) {
  exec("INSERT INTO closed_positions (symbol, currency_code, product, open_time, holding_days) "
       "VALUES ('a', 'EUR', '0', '2024-01-01', NULL), ('b', 'EUR', '0', '2024-01-01', 7)");
  auto lease = db().Acquire();
  ASSERT_TRUE(lease.has_value());
  for (int pass = 0; pass < 2; ++pass) {  // the function stays registered
    std::vector<std::string> seen;
    auto n = (*lease)->ScanRows("id, holding_days, symbol", "closed_positions", [&](const Row& row) {
      // IsNull is asked first so that a NULL shows up as such and not as a number. Reading the
      // integer id as a double converts it, and to_string prints six decimals: 1 becomes 1.000000.
      seen.push_back(std::to_string(row.Int(0)) + "/" +
                     (row.IsNull(1) ? "NULL" : std::to_string(row.Int(1))) + "/" +
                     std::string(row.TextView(2)) + "/" + std::to_string(row.Double(0)));
    });
    ASSERT_TRUE(n.has_value()) << n.error().text;
    // The count belongs to one scan: the second pass gives 2 again, not 4.
    EXPECT_EQ(*n, 2);
    EXPECT_EQ(seen, (std::vector<std::string>{"1/NULL/a/1.000000", "2/7/b/2.000000"}));
  }
}

// An exception from the callback does not reach the caller of ScanRows; its message comes back as
// the error text.
TEST_F(QueryTest, ScanRowsReportsWhatTheCallbackThrewAndEngineFailures) {
  auto lease = db().Acquire();
  ASSERT_TRUE(lease.has_value());
  int calls = 0;
  auto thrown = (*lease)->ScanRows("code", "currencies", [&](const Row&) {
    if (++calls == 2) throw std::runtime_error("out of room");
  });
  ASSERT_FALSE(thrown.has_value());
  EXPECT_EQ(thrown.error().text, "out of room");
  // No further row is handed over after the throw, although the table has three.
  EXPECT_EQ(calls, 2);

  auto bad = (*lease)->ScanRows("nope", "currencies", [](const Row&) {});
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().text, "no such column: nope");

  // The second argument may carry a WHERE clause after the table name. A scan without rows
  // succeeds with a count of 0.
  auto empty = (*lease)->ScanRows("code", "currencies WHERE id > 9", [](const Row&) {});
  ASSERT_TRUE(empty.has_value());
  EXPECT_EQ(*empty, 0);
}

// The same early stop as with an exception, this time through a returned Status.
TEST_F(QueryTest, ScanRowsStopsAtTheFailureTheCallbackReturns) {
  auto lease = db().Acquire();
  ASSERT_TRUE(lease.has_value());
  int calls = 0;
  auto refused = (*lease)->ScanRows("code", "currencies", [&](const Row& row) -> database::Status {
    ++calls;
    // The first row has to pass this type check for the expected failure to come from the second
    // row.
    if (!row.IsText(0) || row.IsInteger(0)) return platform::Fail("code is not a text");
    if (calls == 2) return platform::Fail("second row refused");
    return {};
  });
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text, "second row refused");
  EXPECT_EQ(calls, 2);
}

}  // namespace
