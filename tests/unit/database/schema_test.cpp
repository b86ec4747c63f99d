/*
 * Checks what the stores rest on: the schema script, the connection pool, prepared statements and
 * transactions. The fixture has already run InitDB on a temporary file, so schema tests compare
 * what SQLite recorded, while pool tests follow the counts of open, used and idle connections. A
 * connection is borrowed as a lease and goes back to the pool when the lease is destroyed; the
 * inner brace blocks exist to end leases, statements and transactions at a chosen point. Opening a
 * pool touches no file, so a bad path or a damaged file shows up only at first use.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "database/pool.h"
#include "database/schema.h"
#include "temp_db.h"

namespace {

using dbtest::TempDB;

class SchemaTest : public TempDB {};

TEST_F(SchemaTest, CreatesTheTenTablesInOrder) {
  // The fixture keeps what InitDB printed during set-up, before the test body could capture it.
  EXPECT_EQ(initOutput_, "Tables ready\n");
  std::vector<std::string> names;
  // SQLite creates sqlite_sequence by itself for AUTOINCREMENT columns, so it is left out. The
  // rowid order is the order in which the tables were created.
  for (const auto& row : rows("SELECT name FROM sqlite_master WHERE type = 'table' AND "
                              "name != 'sqlite_sequence' ORDER BY rowid")) {
    names.push_back(row[0]);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"currencies", "trades", "dividends", "position",
                                             "companies", "periods", "category",
                                             "closed_positions", "close_entries",
                                             "revenue_entries"}));
}

TEST_F(SchemaTest, KeepsTheScriptsCommentsAndConstraintTexts) {
  // SQLite keeps the text of each CREATE statement, including comments inside it, so exact wording
  // and spacing can be searched. A missing table gives an empty string, and the search then fails
  // without indexing into an empty result.
  const auto sqlOf = [&](std::string table) {
    auto r = rows("SELECT sql FROM sqlite_master WHERE name = '" + table + "'");
    return r.empty() ? std::string() : r[0][0];
  };
  const std::string trades = sqlOf("trades");
  EXPECT_NE(trades.find("CHECK(product IN (0, 1, 2, 3, 4)), -- added 4 for BondTrade"),
            std::string::npos);
  EXPECT_NE(trades.find("CHECK(type IN (0, 1)),             -- Buy=0, Sell=1 only; Dividend has "
                        "its own table"),
            std::string::npos);
  EXPECT_NE(sqlOf("category").find("FOREIGN KEY (parent_id)  REFERENCES category(id)"),
            std::string::npos);
  EXPECT_NE(sqlOf("revenue_entries").find("FOREIGN KEY (period_id)   REFERENCES periods(id)"),
            std::string::npos);
  // A comment ahead of CREATE is not part of the text SQLite stores, so these two are looked up in
  // the script itself.
  const std::string_view script = database::kSchema;
  EXPECT_NE(script.find("-- parent table\nCREATE TABLE IF NOT EXISTS closed_positions"),
            std::string::npos);
  EXPECT_NE(script.find("-- child table, one row per close lot\nCREATE TABLE IF NOT EXISTS "
                        "close_entries"),
            std::string::npos);
}

TEST_F(SchemaTest, SecondRunChangesNothingAndKeepsRows) {
  exec("INSERT INTO currencies (code, name) VALUES ('EUR', 'Euro')");
  // Taken after the insert and before the second run, so any table dropped, added or rewritten by
  // InitDB would change the comparison.
  const auto before = rows("SELECT type, name, sql FROM sqlite_master ORDER BY rowid");
  testing::internal::CaptureStdout();
  database::InitDB(db());
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Tables ready\n");
  EXPECT_EQ(rows("SELECT type, name, sql FROM sqlite_master ORDER BY rowid"), before);
  EXPECT_EQ(rows("SELECT id, code, name FROM currencies"),
            (std::vector<std::vector<std::string>>{{"1", "EUR", "Euro"}}));
}

TEST_F(SchemaTest, IdsAreNeverReused) {
  exec("INSERT INTO currencies (code, name) VALUES ('A', 'a'), ('B', 'b')");
  exec("DELETE FROM currencies WHERE id = 2");
  exec("INSERT INTO currencies (code, name) VALUES ('C', 'c')");
  // Without AUTOINCREMENT SQLite would hand out the highest id plus one: after deleting 2 that is
  // 2 again. The remembered sequence gives 3.
  EXPECT_EQ(rows("SELECT id FROM currencies WHERE code = 'C'")[0][0], "3");
}

TEST_F(SchemaTest, PingReadsTheFile) {
  ASSERT_TRUE(db().Ping().has_value());
  const auto size = std::filesystem::file_size(file_);
  ASSERT_GT(size, 0u);
  // Overwrite in place: the pooled connection keeps its open descriptor.
  std::FILE* f = std::fopen(file_.c_str(), "r+b");
  ASSERT_NE(f, nullptr);
  // Exactly as long as the file, so the header and all pages are overwritten while the length
  // stays the same.
  const std::string garbage(size, '\x5a');
  ASSERT_EQ(std::fwrite(garbage.data(), 1, garbage.size(), f), garbage.size());
  // Closing flushes the stream. Before that the bytes may still sit in the buffer and the ping
  // could read the old content.
  std::fclose(f);

  auto ping = db().Ping();
  ASSERT_FALSE(ping.has_value());
  EXPECT_EQ(ping.error().text, "file is not a database");
  // A connection opened afterwards sees the same.
  auto a = db().Acquire();
  // While a holds the idle connection, b has to be a newly opened one.
  auto b = db().Acquire();
  ASSERT_TRUE(b.has_value()) << b.error().text;
  auto fresh = (*b)->Exec("SELECT count(*) FROM sqlite_master");
  ASSERT_FALSE(fresh.has_value());
  EXPECT_EQ(fresh.error().text, "file is not a database");
}

TEST_F(SchemaTest, InitDBEndsTheProcessWhenTheFileIsNoDatabase) {
  // In this style the child process starts the test binary again and runs this test from its
  // beginning, set-up included, instead of only forking.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The pool is closed and released before the file is replaced, so no connection still holds the
  // old one.
  db_->Close();
  db_.reset();
  std::filesystem::remove(file_);
  {
    std::FILE* f = std::fopen(file_.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    const std::string garbage(8192, '\x33');
    std::fwrite(garbage.data(), 1, garbage.size(), f);
    std::fclose(f);
  }
  // Opening succeeds even on garbage because nothing is read yet; the failure surfaces inside
  // InitDB.
  auto opened = database::DB::Open(database::Options{.path = file_.string()});
  ASSERT_TRUE(opened.has_value());
  // The pattern is matched against the standard error output: a date and time, then the message,
  // with no space after its colon.
  EXPECT_EXIT(database::InitDB(**opened), testing::ExitedWithCode(1),
              "^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} "
              "Failed to create tables:file is not a database\n$");
}

TEST_F(SchemaTest, ForeignKeysAndBusyTimeoutOnEveryConnection) {
  auto a = db().Acquire();
  auto b = db().Acquire();
  ASSERT_TRUE(a.has_value() && b.has_value());
  for (database::Connection* conn : {&**a, &**b}) {
    auto stmt = conn->Prepare("PRAGMA foreign_keys");
    ASSERT_TRUE(stmt.has_value());
    // Step returns a result around a bool. Comparing with true demands both that there was no
    // error and that a row is there.
    ASSERT_EQ(stmt->Step(), true);
    EXPECT_EQ(stmt->ColumnInt(0), 1);
    auto timeout = conn->Prepare("PRAGMA busy_timeout");
    ASSERT_TRUE(timeout.has_value());
    ASSERT_EQ(timeout->Step(), true);
    // The timeout is in milliseconds.
    EXPECT_EQ(timeout->ColumnInt(0), 5000);
  }
}

class PoolTest : public TempDB {
 protected:
  // Reads one snapshot of the counts. In every expectation below, open is the sum of the used and
  // the idle ones.
  void expectStats(int open, int inUse, int idle) {
    const database::PoolStats s = db().Stats();
    EXPECT_EQ(s.open, open);
    EXPECT_EQ(s.inUse, inUse);
    EXPECT_EQ(s.idle, idle);
  }
};

TEST_F(PoolTest, CountsLeasesAndReusesIdleConnections) {
  expectStats(1, 0, 1);  // the one InitDB used
  {
    // The first lease takes the idle connection and the second opens another, which brings open
    // from 1 to 2.
    auto a = db().Acquire();
    auto b = db().Acquire();
    ASSERT_TRUE(a.has_value() && b.has_value());
    // The first star unwraps the result and the second the lease, so this compares the addresses
    // of the connections themselves.
    EXPECT_NE(&**a, &**b);
    expectStats(2, 2, 0);
    { auto moved = std::move(*a); }
    // Destroying the lease that was moved to gives the connection back. The emptied a must not
    // give it back a second time.
    expectStats(2, 1, 1);
    auto c = db().Acquire();  // takes the idle one
    ASSERT_TRUE(c.has_value());
    expectStats(2, 2, 0);
    *b = std::move(*c);  // b's old connection goes back first
    // Only b still holds a connection here; a and c have been moved from. Leaving the block
    // therefore returns one and ends at two idle.
    expectStats(2, 1, 1);
  }
  expectStats(2, 0, 2);
}

TEST_F(PoolTest, KeepsAtMostSixteenIdle) {
  {
    // Keeping the leases in a vector has all twenty out at once, so nothing can be reused and
    // twenty connections are opened.
    std::vector<database::DB::Lease> leases;
    for (int i = 0; i < 20; ++i) {
      auto lease = db().Acquire();
      ASSERT_TRUE(lease.has_value());
      leases.push_back(std::move(*lease));
    }
    expectStats(20, 20, 0);
  }
  // Twenty come back, sixteen are kept and four are closed, so open drops as well.
  expectStats(16, 0, 16);
}

TEST_F(PoolTest, CloseRefusesNewLeasesAndClosesReturnedOnes) {
  {
    auto held = db().Acquire();
    ASSERT_TRUE(held.has_value());
    db().Close();
    // Close leaves a lent connection alone: it still counts as open and stays usable by its holder
    // until the lease ends.
    expectStats(1, 1, 0);
    auto refused = db().Acquire();
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().text, "sql: database is closed");
  }
  // A connection returned to a closed pool is closed instead of being kept idle.
  expectStats(0, 0, 0);
}

// The options open the named file with the same settings on every connection.
TEST_F(SchemaTest, OptionsSetThePragmasOfEveryConnection) {
  // Each case owns a separate pool on the fixture's file. The two differ only in the foreign key
  // option, so the timeout has to be the same in both.
  const struct {
    const char* name;
    database::Result<std::shared_ptr<database::DB>> db;
    int64_t foreignKeys;
  } cases[] = {
      {"options on", database::DB::Open(database::Options{.path = file_.string()}), 1},
      {"options off",
       database::DB::Open(database::Options{.path = file_.string(), .foreignKeys = false}), 0},
  };
  // Written through the fixture's pool. Reading it back through the other pools shows that they
  // opened the same file and not a new empty one.
  exec("INSERT INTO currencies (code, name) VALUES ('EUR', 'Euro')");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.db.has_value()) << c.db.error().text;
    auto a = (*c.db)->Acquire();
    auto b = (*c.db)->Acquire();
    ASSERT_TRUE(a.has_value() && b.has_value());
    for (database::Connection* conn : {&**a, &**b}) {
      auto fk = conn->Prepare("PRAGMA foreign_keys");
      ASSERT_TRUE(fk.has_value());
      ASSERT_EQ(fk->Step(), true);
      EXPECT_EQ(fk->ColumnInt(0), c.foreignKeys);
      auto timeout = conn->Prepare("PRAGMA busy_timeout");
      ASSERT_TRUE(timeout.has_value());
      ASSERT_EQ(timeout->Step(), true);
      EXPECT_EQ(timeout->ColumnInt(0), 5000);
      auto seen = conn->Prepare("SELECT code FROM currencies");  // the fixture's file
      ASSERT_TRUE(seen.has_value());
      ASSERT_EQ(seen->Step(), true);
      EXPECT_EQ(seen->ColumnText(0), "EUR");
    }
  }
}

TEST(PoolOpenTest, OptionsWithoutAPathFail) {
  auto db = database::DB::Open(database::Options{});
  ASSERT_FALSE(db.has_value());
  EXPECT_EQ(db.error().text, "data source names no database file");
}

TEST(PoolOpenTest, FailsOnAFileThatCannotBeOpened) {
  auto db = database::DB::Open(database::Options{.path = "/nonexistent-dir/sub/app.db"});
  ASSERT_TRUE(db.has_value());  // nothing is touched yet
  auto ping = (*db)->Ping();
  ASSERT_FALSE(ping.has_value());
  EXPECT_EQ(ping.error().text, "unable to open database file");
  // A connection that failed to open must not stay in the count.
  EXPECT_EQ((*db)->Stats().open, 0);
}

class StatementTest : public TempDB {};

TEST_F(StatementTest, NestedUseOfOneTextGetsItsOwnStatement) {
  exec("INSERT INTO currencies (code, name) VALUES ('A', 'a'), ('B', 'b')");
  auto lease = db().Acquire();
  ASSERT_TRUE(lease.has_value());
  const char* sql = "SELECT code FROM currencies ORDER BY code";
  auto outer = (*lease)->Prepare(sql);
  ASSERT_TRUE(outer.has_value());
  ASSERT_EQ(outer->Step(), true);
  EXPECT_EQ(outer->ColumnText(0), "A");
  {
    // The outer statement is still in the middle of its rows. Handing out the same cached
    // statement again would restart it and lose its position.
    auto inner = (*lease)->Prepare(sql);
    ASSERT_TRUE(inner.has_value());
    ASSERT_EQ(inner->Step(), true);
    EXPECT_EQ(inner->ColumnText(0), "A");
  }
  // The outer one goes on to B, unaffected by the inner one having read A and ended.
  ASSERT_EQ(outer->Step(), true);
  EXPECT_EQ(outer->ColumnText(0), "B");
}

TEST_F(StatementTest, CachedStatementStartsCleanAfterAnEarlyEnd) {
  exec("INSERT INTO currencies (code, name) VALUES ('A', 'a'), ('B', 'b')");
  auto lease = db().Acquire();
  ASSERT_TRUE(lease.has_value());
  const char* sql = "SELECT code FROM currencies WHERE code >= ? ORDER BY code";
  {
    // Leaves the block with rows still pending and B bound; the next Prepare of the same text must
    // see neither.
    auto first = (*lease)->Prepare(sql);
    first->Bind(1, "B");
    ASSERT_EQ(first->Step(), true);  // left mid-way
  }
  auto again = (*lease)->Prepare(sql);
  ASSERT_TRUE(again.has_value());
  // The binding was cleared: "code >= NULL" matches nothing.
  EXPECT_EQ(again->Step(), false);
  // SQLite refuses to bind to a statement that has been stepped and not reset, even when it
  // returned no row.
  again->Reset();
  again->Bind(1, "A");
  ASSERT_EQ(again->Step(), true);
  EXPECT_EQ(again->ColumnText(0), "A");
}

TEST_F(StatementTest, EmptyTextIsNotNull) {
  auto lease = db().Acquire();
  auto stmt = (*lease)->Prepare("INSERT INTO currencies (code, name) VALUES (?, ?)");
  // A default string_view has a null data pointer, which SQLite's text binding would take as NULL.
  // Both forms of empty have to be stored as empty text.
  stmt->Bind(1, std::string_view()).Bind(2, "");
  ASSERT_TRUE(stmt->Run().has_value());
  // quote() tells the two apart: empty text prints as two single quotes, a null as NULL.
  EXPECT_EQ(rows("SELECT quote(code), quote(name) FROM currencies"),
            (std::vector<std::vector<std::string>>{{"''", "''"}}));
}

TEST_F(StatementTest, RefusedBindingIsReportedByStep) {
  auto lease = db().Acquire();
  auto stmt = (*lease)->Prepare("SELECT ?");
  // The statement has one parameter, so index 2 is out of range. Bind can be chained and returns
  // no result, so the error is held until Step.
  stmt->Bind(2, int64_t{1});
  auto row = stmt->Step();
  ASSERT_FALSE(row.has_value());
  EXPECT_EQ(row.error().text, "column index out of range");
}

TEST_F(StatementTest, PrepareFailureCarriesTheEngineText) {
  auto lease = db().Acquire();
  // SQLite resolves table names while preparing, so the failure comes here and no Step is needed.
  auto stmt = (*lease)->Prepare("SELECT * FROM nowhere");
  ASSERT_FALSE(stmt.has_value());
  EXPECT_EQ(stmt.error().text, "no such table: nowhere");
}

TEST_F(StatementTest, TransactionRollsBackUnlessCommitted) {
  auto lease = db().Acquire();
  {
    // The transaction ends with its scope. Without Commit its destructor rolls back, so the row X
    // disappears.
    auto tx = database::Transaction::BeginImmediate(**lease);
    ASSERT_TRUE(tx.has_value());
    ASSERT_TRUE((*lease)->Exec("INSERT INTO currencies (code, name) VALUES ('X', 'x')"));
    EXPECT_TRUE((*lease)->InTransaction());
  }
  EXPECT_FALSE((*lease)->InTransaction());
  EXPECT_TRUE(rows("SELECT code FROM currencies").empty());
  {
    auto tx = database::Transaction::BeginImmediate(**lease);
    ASSERT_TRUE(tx.has_value());
    ASSERT_TRUE((*lease)->Exec("INSERT INTO currencies (code, name) VALUES ('Y', 'y')"));
    // After a commit the destructor has nothing left to undo, and Y stays.
    ASSERT_TRUE(tx->Commit().has_value());
  }
  EXPECT_EQ(rows("SELECT code FROM currencies"), (std::vector<std::vector<std::string>>{{"Y"}}));
}

}  // namespace
