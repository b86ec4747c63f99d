// The data generation: still while nothing is committed, moving after any
// connection's commit, from this thread's view and from another thread's.
#include "database/change_watch.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <thread>

#include "temp_db.h"

namespace {

class ChangeWatchTest : public dbtest::TempDB {
 protected:
  uint64_t generation(database::ChangeWatch& watch) {
    auto g = watch.Generation();
    EXPECT_TRUE(g.has_value()) << g.error().text;
    return g.value_or(0);
  }
};

TEST_F(ChangeWatchTest, StillWithoutCommitsAndMovingAfterEach) {
  database::ChangeWatch watch(file_.string());
  const uint64_t first = generation(watch);
  EXPECT_EQ(generation(watch), first);
  rows("SELECT * FROM currencies");  // a read commits nothing
  EXPECT_EQ(generation(watch), first);

  exec("INSERT INTO currencies (code, name) VALUES ('EUR', 'Euro')");  // a pooled connection
  const uint64_t second = generation(watch);
  EXPECT_NE(second, first);
  EXPECT_EQ(generation(watch), second);

  // A connection of its own, as another process would have.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(file_.string().c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "UPDATE currencies SET name = 'Euro!'", nullptr, nullptr, nullptr), SQLITE_OK);
  const uint64_t third = generation(watch);
  EXPECT_NE(third, second);
  // Begun but not committed: nothing moves until the commit.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE; DELETE FROM currencies;", nullptr, nullptr, nullptr),
            SQLITE_OK);
  EXPECT_EQ(generation(watch), third);
  ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_NE(generation(watch), third);
  sqlite3_close(other);
}

TEST_F(ChangeWatchTest, ACommitSeenByAnyThreadMovesItForAllAndOnce) {
  database::ChangeWatch watch(file_.string());
  const uint64_t before = generation(watch);
  // Another thread's first look: nothing was committed, nothing moves.
  uint64_t seen = 0;
  std::thread([&] { seen = generation(watch); }).join();
  EXPECT_EQ(seen, before);
  exec("INSERT INTO currencies (code, name) VALUES ('USD', 'Dollar')");
  // The other thread sees the commit first; this one then no longer
  // matches what it had either.
  uint64_t after = 0;
  std::thread([&] { after = generation(watch); }).join();
  EXPECT_NE(after, seen);
  EXPECT_EQ(generation(watch), after);
  // A thread that has not looked since the commit: counted already.
  uint64_t late = 0;
  std::thread([&] { late = generation(watch); }).join();
  EXPECT_EQ(late, after);
  // A commit between two looks of one thread, seen first by another.
  uint64_t mine = 0, again = 0, theirs = 0;
  std::thread mineThread([&] { mine = generation(watch); });
  mineThread.join();
  exec("UPDATE currencies SET name = 'Dollars'");
  std::thread([&] { theirs = generation(watch); }).join();
  std::thread([&] { again = generation(watch); }).join();
  EXPECT_NE(theirs, mine);
  EXPECT_EQ(again, theirs);
  EXPECT_EQ(generation(watch), theirs);
}

TEST_F(ChangeWatchTest, FailsOnAFileThatIsNoDatabase) {
  database::ChangeWatch watch(file_.string());
  generation(watch);  // readable before
  corruptFile();
  auto g = watch.Generation();
  ASSERT_FALSE(g.has_value());
  EXPECT_EQ(g.error().text, "file is not a database");
}

}  // namespace
