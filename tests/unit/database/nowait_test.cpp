// A lock held by another connection, met inside and outside a no-wait run.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <thread>

#include "database/company.h"
#include "database/currency.h"
#include "platform/nowait/nowait.h"
#include "temp_db.h"

namespace {

class NoWaitTest : public dbtest::TempDB {
 protected:
  // A second handle on the file, outside the pool, that holds it locked.
  void lockFile() {
    ASSERT_EQ(sqlite3_open(file_.string().c_str(), &holder_), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(holder_, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  }
  void unlockFile() {
    if (holder_ == nullptr) return;
    sqlite3_exec(holder_, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(holder_);
    holder_ = nullptr;
  }
  void TearDown() override {
    unlockFile();
    TempDB::TearDown();
  }
  sqlite3* holder_ = nullptr;
};

TEST_F(NoWaitTest, ReadInsideAScopeGivesUpAtOnceAndAsksToRunAgain) {
  lockFile();
  platform::nowait::Scope scope;
  EXPECT_TRUE(platform::nowait::MustNotWait());
  auto currencies = database::GetAllCurrencies(db());
  ASSERT_FALSE(currencies.has_value());
  EXPECT_EQ(currencies.error().text, "database is locked");
  // It gave up in the busy handler's sleep, not after sleeping it out.
  EXPECT_TRUE(scope.RunAgain());
}

TEST_F(NoWaitTest, AfterGivingUpTheConnectionWaitsAgainOutsideTheScope) {
  lockFile();
  {
    platform::nowait::Scope scope;
    ASSERT_FALSE(database::GetAllCurrencies(db()).has_value());
    ASSERT_TRUE(scope.RunAgain());
  }
  // Run again off the loop, on the same pooled connection: it waits for the
  // lock to go instead of failing at once.
  std::thread unlock([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    unlockFile();
  });
  auto currencies = database::GetAllCurrencies(db());
  unlock.join();
  ASSERT_TRUE(currencies.has_value()) << currencies.error().text;
}

TEST_F(NoWaitTest, ScopeWithoutLockRunsNormally) {
  platform::nowait::Scope scope;
  auto currencies = database::GetAllCurrencies(db());
  ASSERT_TRUE(currencies.has_value()) << currencies.error().text;
  EXPECT_FALSE(scope.RunAgain());
}

TEST_F(NoWaitTest, AfterACommitTheRunWaitsAndIsNotRunAgain) {
  platform::nowait::Scope scope;
  auto id = database::InsertCurrency(db(), model::CurrencyInput{"EUR", "Euro"});
  ASSERT_TRUE(id.has_value()) << id.error().text;
  // The write is in: running the request again would store it twice.
  EXPECT_FALSE(platform::nowait::MustNotWait());
  platform::nowait::NoteGaveUp();
  EXPECT_FALSE(scope.RunAgain());
}

TEST_F(NoWaitTest, OutsideAScopeNothingIsNoted) {
  EXPECT_FALSE(platform::nowait::MustNotWait());
  platform::nowait::NoteGaveUp();
  platform::nowait::Scope scope;  // a fresh run starts clean
  EXPECT_FALSE(scope.RunAgain());
}

}  // namespace
