// The change log as any program's writes fill it, and the cases where it
// can no longer tell what moved.
#include "database/change_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>

#include "database/connection.h"
#include "database/migrate.h"
#include "temp_db.h"

namespace {

using Keys = std::set<std::pair<std::string, std::string>>;

// Runs raw SQL against a migrated database and asks ChangesSince which tables and keys moved. A
// reader holds the sequence number it has read up to, passes it in, and gets back the later
// changes, a new number in through, and complete, which is false when the log cannot vouch for the
// gap. The fixture seeds a few rows and remembers its position in seen_, so tests see only their
// own writes. Cases run inside a savepoint and are rolled back, log rows included, which keeps
// seen_ valid for the next one.
class ChangeLog : public dbtest::TempDB {
 protected:
  void SetUp() override {
    TempDB::SetUp();
    ASSERT_TRUE(database::Migrate(db(), "USD"));
    // The first trade and the first split get id 1 in the new tables; later cases replace those
    // rows and add a fee by that id.
    exec("INSERT INTO currencies (code, name) VALUES ('USD', 'Dollar');"
         "INSERT INTO companies (symbol, shares_outstanding, price, currency_id) VALUES ('AAA', 1, 1, 1);"
         "INSERT INTO trades (symbol, currency_code, shares, product, type, price, traded_at) "
         "VALUES ('AAA', 'USD', 1, 0, 0, 1, '2024-01-01 00:00:00+00:00');"
         "INSERT INTO splits (symbol, date, ratio_from, ratio_to) VALUES ('AAA', '2024-02-01 00:00:00+00:00', 1, 2);");
    // Read after the seed rows are in, so that their own log entries lie behind seen_.
    seen_ = since(0).through;
  }

  database::Changes since(int64_t seq) {
    // The lease is given back when this returns, so a caller may go on to write through the pool.
    auto lease = db().Acquire();
    EXPECT_TRUE(lease.has_value());
    auto changes = database::ChangesSince(**lease, seq);
    EXPECT_TRUE(changes.has_value()) << changes.error().text;
    return changes ? *changes : database::Changes{};
  }

  // A set drops order and repeats: a thousand changes to one symbol count as one pair.
  Keys keys(const database::Changes& c) {
    Keys out;
    for (const auto& change : c.changes) out.emplace(change.table, change.key);
    return out;
  }

  int64_t seen_ = 0;
};

TEST_F(ChangeLog, WritesByHandNameTheKeysTheyMove) {
  struct Case {
    const char* name;
    const char* sql;
    // An empty key means that the table is not tracked by key and has to be read again as a whole.
    Keys want;
  };
  const Case cases[] = {
      {"insert", "INSERT INTO trades (symbol, currency_code, shares, product, type, price, traded_at) "
                 "VALUES ('BBB', 'USD', 1, 0, 0, 1, '2024-01-01 00:00:00+00:00')",
       {{"trades", "BBB"}}},
      {"moved to another symbol", "UPDATE trades SET symbol = 'CCC' WHERE symbol = 'AAA'",
       {{"trades", "AAA"}, {"trades", "CCC"}}},
      {"replaced under another symbol",
       "INSERT OR REPLACE INTO trades (id, symbol, currency_code, shares, product, type, price, traded_at) "
       "VALUES (1, 'DDD', 'USD', 1, 0, 0, 1, '2024-01-01 00:00:00+00:00')",
       {{"trades", "AAA"}, {"trades", "DDD"}}},
      {"split replaced under another symbol",
       "INSERT OR REPLACE INTO splits (id, symbol, date, ratio_from, ratio_to) "
       "VALUES (1, 'EEE', '2024-02-01 00:00:00+00:00', 1, 3)",
       {{"splits", "AAA"}, {"splits", "EEE"}}},
      {"fee of a trade", "INSERT INTO trade_fees (trade_id, fee) VALUES (1, 2)", {{"trade_fees", "AAA"}}},
      {"table read whole", "INSERT INTO cash_entries (account_id, type, amount, currency_code, date) "
                           "VALUES (1, 'deposit', 5, 'USD', '2024-01-01 00:00:00+00:00')",
       {{"cash_entries", ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A savepoint belongs to one connection, so this relies on exec and since being lent the same
    // one. On another, the uncommitted rows would not be visible.
    exec("SAVEPOINT one");
    exec(c.sql);
    database::Changes got = since(seen_);
    EXPECT_TRUE(got.complete);
    // A row that changes its symbol names the old and the new one, since figures for both are out
    // of date. A fee has no symbol of its own and is logged under that of its trade.
    EXPECT_EQ(keys(got), c.want);
    // ROLLBACK TO undoes the work but leaves the savepoint open; RELEASE is what ends it.
    exec("ROLLBACK TO one; RELEASE one");
  }
}

TEST_F(ChangeLog, ALogThatCannotTellSaysSo) {
  struct Case {
    const char* name;
    const char* sql;
  };
  const Case cases[] = {
      {"trigger dropped", "DROP TRIGGER trades_changed_insert"},
      {"log emptied", "DELETE FROM change_log"},
      {"oldest rows gone", "DELETE FROM change_log WHERE seq <= (SELECT max(seq) FROM change_log) - 1"},
      {"stilled from outside a bulk write", "INSERT INTO change_log_quiet (on_) VALUES (1)"},
      // One more row than is sorted out key by key: read whole.
      {"a bulk write", "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 4097) "
                       "INSERT INTO trades (symbol, currency_code, shares, product, type, price, traded_at) "
                       "SELECT 'AAA', 'USD', 1, 0, 0, 1, '2024-01-01 00:00:00+00:00' FROM n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    exec("SAVEPOINT one");
    exec(c.sql);
    // The case that drops the oldest rows keeps the newest one, so a reader at seen_ would have
    // lost nothing. It has to ask from 0 to run into the gap.
    EXPECT_FALSE(since(std::string(c.name) == "oldest rows gone" ? 0 : seen_).complete);
    exec("ROLLBACK TO one; RELEASE one");
  }
  // The rollbacks have restored the triggers and the log rows, so the same position can be
  // answered again.
  EXPECT_TRUE(since(seen_).complete);
  // Up to the bound the keys are still told.
  exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 4096) "
       "INSERT INTO trades (symbol, currency_code, shares, product, type, price, traded_at) "
       "SELECT 'AAA', 'USD', 1, 0, 0, 1, '2024-01-01 00:00:00+00:00' FROM n");
  // 4096 rows is the most that is still told by key, and one more made the log incomplete above.
  // As they share a symbol, they come down to a single pair.
  const database::Changes bounded = since(seen_);
  EXPECT_TRUE(bounded.complete);
  EXPECT_EQ(keys(bounded), (Keys{{"trades", "AAA"}}));
}

TEST_F(ChangeLog, ABulkWriteLogsOneChangeThatMeansEverything) {
  {
    // This block gives the lease back before since asks for one.
    auto lease = db().Acquire();
    ASSERT_TRUE(lease.has_value());
    auto tx = database::Transaction::BeginImmediate(**lease);
    ASSERT_TRUE(tx.has_value());
    // The quiet part begins and ends inside the transaction, so the rows and the single change
    // that stands for them are committed together.
    ASSERT_TRUE(database::BeginQuietWrite(**lease));
    ASSERT_TRUE((*lease)->Exec("INSERT INTO trades (symbol, currency_code, shares, product, type, price, traded_at) "
                               "VALUES ('BBB', 'USD', 1, 0, 0, 1, '2024-01-01 00:00:00+00:00');"
                               "INSERT INTO trade_fees (trade_id, fee) VALUES (last_insert_rowid(), 2);"
                               "DELETE FROM splits"));
    ASSERT_TRUE(database::EndQuietWrite(**lease));
    ASSERT_TRUE(tx->Commit());
  }
  const database::Changes got = since(seen_);
  EXPECT_TRUE(got.complete);
  // The trade, its fee and the deleted split leave no entries of their own. A reader that meets
  // the bulk key has to read everything again.
  EXPECT_EQ(keys(got), (Keys{{"bulk", ""}}));
  // The triggers hear the next write again.
  exec("INSERT INTO trades (symbol, currency_code, shares, product, type, price, traded_at) "
       "VALUES ('CCC', 'USD', 1, 0, 0, 1, '2024-01-01 00:00:00+00:00')");
  // Asked from got.through and not seen_, or the bulk change would be in the answer too.
  EXPECT_EQ(keys(since(got.through)), (Keys{{"trades", "CCC"}}));
}

}  // namespace

// Another program's bulk write leaves a long log: each prune drops a
// bounded slice of the oldest rows, a reader within the kept rows still
// hears every change, and the log shrinks back to what is kept.
TEST_F(ChangeLog, ALongLogShrinksABoundedSliceAPrune) {
  // Writes to the log directly, past the triggers, with keys K1 to K60000 that are all different,
  // so that changes can be counted by key later.
  exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 60000) "
       "INSERT INTO change_log (tbl, key) SELECT 'trades', 'K' || i FROM n");
  const auto rows = [&] {
    auto lease = db().Acquire();
    int64_t count = 0;
    EXPECT_TRUE((*lease)->ForEachRow("SELECT count(*) FROM change_log", database::NoBind,
                                     [&](const database::Statement& row) { count = row.ColumnInt(0); }));
    return count;
  };
  int64_t before = rows();
  // Without this the loop below might not run at all and the test would pass without pruning.
  ASSERT_GT(before, 2 * database::kChangesKept);
  int prunes = 0;
  // The checks inside do not end the test when they fail, so the cap of 100 stops the loop if
  // pruning no longer shrinks the log.
  for (; before > 2 * database::kChangesKept && prunes < 100; ++prunes) {
    // Read again on each pass, because PruneChanges is given what a reader has just seen.
    const database::Changes seen = since(0);
    auto lease = db().Acquire();
    ASSERT_TRUE(database::PruneChanges(**lease, seen));
    // rows takes a lease of its own while this one is still held.
    const int64_t after = rows();
    EXPECT_GE(after, before - database::kChangesPruned);
    EXPECT_LT(after, before);
    before = after;
  }
  EXPECT_LE(before, 2 * database::kChangesKept);
  // The inner call serves only to find the newest number, which pruning the oldest rows does not
  // move. Going back 10 from there should yield the last ten keys.
  const database::Changes recent = since(since(0).through - 10);
  EXPECT_TRUE(recent.complete);
  EXPECT_EQ(keys(recent).size(), 10u);
}
