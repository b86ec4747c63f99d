/*
 * Exercises storing revenue entries together with the period and category they refer to, each test
 * on its own database file. A test builds an entry, hands it to the store through db_, then checks
 * both the returned result and the raw tables as read by rows() and count(). The tests pin the
 * order of work inside InsertRevenue: the currency is looked up first, then the period is stored
 * and its ID written back into the caller's object, then the category, then the entry itself. Many
 * failures are compared by their full text, so rewording a message in the store breaks tests here.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "database/category.h"
#include "database/currency.h"
#include "database/period.h"
#include "database/pool.h"
#include "database/revenue.h"
#include "database/schema.h"
#include "temp_db.h"
#include "model/period.h"
#include "model/revenue.h"

namespace {

using platform::timetext::Time;

// Must match the id that SetUp inserts; expected rows and messages spell it out as a literal 3.
constexpr int64_t kCompany = 3;
constexpr int64_t kCurrency = 1;
// No company row has this id. The expected messages contain the literal 42, so the two have to
// change together.
constexpr int64_t kNoCompany = 42;

// A fresh database file with the schema, one currency (id 1) and one company
// (id 3) in it.
class RevenueStoreTest : public dbtest::TempDB {
 protected:
  void SetUp() override {
    TempDB::SetUp();
    // The currency goes in first so that the company's currency_id of 1 already names an existing
    // row.
    exec("INSERT INTO currencies (id, code, name) VALUES (1, 'USD', 'US Dollar')");
    exec("INSERT INTO companies (id, symbol, shares_outstanding, price, currency_id) "
         "VALUES (3, 'ACME', 1000, 12.5, 1)");
  }

  // Fetches one constant per table row and takes the size of the result. The table name is pasted
  // into the SQL, so pass only a literal name.
  size_t count(std::string_view table) {
    return rows(std::string("SELECT 1 FROM ") + std::string(table)).size();
  }

  // Leaves ParentID unset and keeps whatever ID the given period already carries. Callers keep the
  // result in a variable because InsertRevenue writes the period's ID back into it.
  model::RevenueInsert entry(std::string name, model::Period period, double value) {
    model::RevenueInsert rev;
    rev.CompanyID = kCompany;
    rev.CurrencyID = kCurrency;
    rev.CategoryName = std::move(name);
    rev.Period = std::move(period);
    rev.Value = value;
    return rev;
  }
};

using Rows = std::vector<std::vector<std::string>>;

TEST_F(RevenueStoreTest, FirstEntryCreatesPeriodCategoryAndEntry) {
  auto rev = entry("Cloud", model::HalfYearPeriod(2024, 1), 100.5);
  auto done = database::InsertRevenue(*db_, rev);
  ASSERT_TRUE(done.has_value()) << done.error().text;
  // The ID comes back through the caller's own object; the row checks below depend on it.
  ASSERT_NE(rev.Period.ID, 0);
  const std::string periodID = std::to_string(rev.Period.ID);

  // The first half of 2024 is stored as type H with idx 1, and the end date is the last day inside
  // the period, 30 June, not the first day after it.
  EXPECT_EQ(rows("SELECT id, type, year, idx, start_date, end_date FROM periods"),
            (Rows{{periodID, "H", "2024", "1", "2024-01-01", "2024-06-30"}}));
  const Rows categories = rows("SELECT id, company_id, parent_id, name FROM category");
  // Has to be an ASSERT: the lines below index the first row and would read out of range if it
  // were missing.
  ASSERT_EQ(categories.size(), 1u);
  EXPECT_EQ(categories[0][1], "3");
  // rows() shows SQL NULL as the word NULL, so an entry without a parent leaves the column null
  // and not 0.
  EXPECT_EQ(categories[0][2], "NULL");
  EXPECT_EQ(categories[0][3], "Cloud");
  EXPECT_EQ(rows("SELECT company_id, currency_id, category_id, period_id, value "
                 "FROM revenue_entries"),
            (Rows{{"3", "1", categories[0][0], periodID, "100.5"}}));
}

// The value is not part of the unique key: the same company, category and period with a different
// value still collide.
TEST_F(RevenueStoreTest, DuplicateEntryFailsAndKeepsTheFirst) {
  auto first = entry("Cloud", model::QuarterPeriod(2024, 2), 100.5);
  ASSERT_TRUE(database::InsertRevenue(*db_, first).has_value());

  auto second = entry("Cloud", model::QuarterPeriod(2024, 2), 7);
  auto done = database::InsertRevenue(*db_, second);
  ASSERT_FALSE(done.has_value());
  // The part after the prefix is SQLite's own text, which lists the columns of the violated
  // constraint in their declared order.
  EXPECT_EQ(done.error().text,
            "insert revenue_entries: UNIQUE constraint failed: revenue_entries.company_id, "
            "revenue_entries.category_id, revenue_entries.period_id");
  // The period is resolved before the entry is refused, so the second object already carries the
  // ID of the shared row.
  EXPECT_EQ(second.Period.ID, first.Period.ID);
  // The refused 7 must not replace the stored 100.5: this insert is no upsert, unlike those of
  // periods and categories.
  EXPECT_EQ(rows("SELECT value FROM revenue_entries"), (Rows{{"100.5"}}));
  EXPECT_EQ(count("category"), 1u);
  EXPECT_EQ(count("periods"), 1u);
}

// The two periods differ only in their index, which is enough to make two period rows and two
// entries under one category.
TEST_F(RevenueStoreTest, OtherHalfYearIsNewEntryWithSameCategory) {
  auto h1 = entry("Cloud", model::HalfYearPeriod(2024, 1), 1);
  auto h2 = entry("Cloud", model::HalfYearPeriod(2024, 2), 2);
  ASSERT_TRUE(database::InsertRevenue(*db_, h1).has_value());
  auto done = database::InsertRevenue(*db_, h2);
  ASSERT_TRUE(done.has_value()) << done.error().text;

  EXPECT_NE(h1.Period.ID, h2.Period.ID);
  EXPECT_EQ(count("periods"), 2u);
  EXPECT_EQ(count("category"), 1u);
  // Ordering by id gives insertion order, so the first row belongs to h1 and the second to h2.
  const Rows entries = rows("SELECT category_id, period_id, value FROM revenue_entries ORDER BY id");
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0][0], entries[1][0]);
  EXPECT_EQ(entries[0][1], std::to_string(h1.Period.ID));
  EXPECT_EQ(entries[1][1], std::to_string(h2.Period.ID));
}

TEST_F(RevenueStoreTest, StoredPeriodIDIsUsedWithoutStoringAgain) {
  model::Period q1 = model::QuarterPeriod(2024, 1);
  ASSERT_TRUE(database::Insert(*db_, q1).has_value());
  // The period is copied after Insert has filled in its ID, so the entry arrives with a period
  // that is already stored.
  auto rev = entry("Cloud", q1, 5);
  auto done = database::InsertRevenue(*db_, rev);
  ASSERT_TRUE(done.has_value()) << done.error().text;
  EXPECT_EQ(rev.Period.ID, q1.ID);
  EXPECT_EQ(count("periods"), 1u);
  EXPECT_EQ(rows("SELECT period_id FROM revenue_entries"), (Rows{{std::to_string(q1.ID)}}));
}

TEST_F(RevenueStoreTest, ParentIsGivenToNewCategory) {
  // The braces give ID, company, parent and name in that order. The ID is 0 because the database
  // assigns it, so the category has to be fetched by name to learn it.
  ASSERT_TRUE(database::InsertCategory(*db_, {0, kCompany, std::nullopt, "Hardware"}).has_value());
  auto parent = database::GetCategoryByName(*db_, kCompany, "Hardware");
  ASSERT_TRUE(parent.has_value()) << parent.error().text;

  auto rev = entry("Phones", model::FullYearPeriod(2023), 9);
  // The parent is given by ID and must already exist for the same company; InsertRevenue passes it
  // on when it creates the category.
  rev.ParentID = parent->ID;
  auto done = database::InsertRevenue(*db_, rev);
  ASSERT_TRUE(done.has_value()) << done.error().text;
  auto child = database::GetCategoryByName(*db_, kCompany, "Phones");
  ASSERT_TRUE(child.has_value()) << child.error().text;
  EXPECT_EQ(child->ParentID, parent->ID);
}

TEST_F(RevenueStoreTest, CompanyWithoutRowFailsAfterStoringPeriod) {
  auto rev = entry("Cloud", model::HalfYearPeriod(2024, 1), 1);
  rev.CompanyID = kNoCompany;
  auto done = database::InsertRevenue(*db_, rev);
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error().text, "company 42 not found");
  // The period row outlives the failure, because it is stored before the company is checked and is
  // not rolled back. The caller's object holds its ID even though the call failed.
  EXPECT_EQ(rows("SELECT id, type, year, idx FROM periods"),
            (Rows{{std::to_string(rev.Period.ID), "H", "2024", "1"}}));
  EXPECT_EQ(count("category"), 0u);
  EXPECT_EQ(count("revenue_entries"), 0u);
}

TEST_F(RevenueStoreTest, CurrencyWithoutRowFailsBeforeStoringAnything) {
  // The expected text is taken from the currency lookup itself, which pins that InsertRevenue
  // passes that error on without a prefix.
  auto missing = database::GetCurrencyByID(*db_, 99);
  ASSERT_FALSE(missing.has_value());

  auto rev = entry("Cloud", model::HalfYearPeriod(2024, 1), 1);
  rev.CurrencyID = 99;
  auto done = database::InsertRevenue(*db_, rev);
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error().text, missing.error().text);
  // The currency is checked before the period is touched, so the ID stays 0 and all three tables
  // stay empty.
  EXPECT_EQ(rev.Period.ID, 0);
  EXPECT_EQ(count("periods"), 0u);
  EXPECT_EQ(count("category"), 0u);
  EXPECT_EQ(count("revenue_entries"), 0u);
}

TEST_F(RevenueStoreTest, NamesDifferingInCaseAreTwoCategories) {
  auto upper = entry("Cloud", model::FullYearPeriod(2024), 1);
  auto lower = entry("cloud", model::FullYearPeriod(2024), 2);
  ASSERT_TRUE(database::InsertRevenue(*db_, upper).has_value());
  auto done = database::InsertRevenue(*db_, lower);
  ASSERT_TRUE(done.has_value()) << done.error().text;

  auto names = database::GetCategoriesByCompanyID(*db_, kCompany);
  ASSERT_TRUE(names.has_value()) << names.error().text;
  // The order of the returned names is not part of this test. After sorting by bytes the capital C
  // comes before the small c.
  std::sort(names->begin(), names->end());
  EXPECT_EQ(*names, (std::vector<std::string>{"Cloud", "cloud"}));
  // Both entries have the same company and period, so storing two also shows that the category IDs
  // differ; otherwise the unique key would refuse the second.
  EXPECT_EQ(count("revenue_entries"), 2u);
}

TEST_F(RevenueStoreTest, InsertCategoryFailures) {
  struct Case {
    model::RevenueCategory cat;
    std::string want;
  };
  // Each case has one thing wrong. The last uses an existing company with an absent parent, which
  // is why its message carries the extra prefix.
  const std::vector<Case> cases = {
      {{0, kCompany, std::nullopt, ""}, "failed to insert: No Name found"},
      {{0, 0, std::nullopt, "Cloud"}, "failed to insert: No Company Set"},
      {{0, kNoCompany, std::nullopt, "Cloud"}, "company 42 not found"},
      {{0, kCompany, 77, "Cloud"}, "failed to check parent category: category 77 not found for company 3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    auto done = database::InsertCategory(*db_, c.cat);
    ASSERT_FALSE(done.has_value());
    EXPECT_EQ(done.error().text, c.want);
  }
  EXPECT_EQ(count("category"), 0u);
}

// A category is keyed by company and name, so inserting it again updates the row in place. Keeping
// the ID matters because entries and child categories refer to it.
TEST_F(RevenueStoreTest, InsertCategoryAgainUpdatesParentAndKeepsID) {
  ASSERT_TRUE(database::InsertCategory(*db_, {0, kCompany, std::nullopt, "Hardware"}).has_value());
  auto parent = database::GetCategoryByName(*db_, kCompany, "Hardware");
  ASSERT_TRUE(parent.has_value()) << parent.error().text;

  ASSERT_TRUE(database::InsertCategory(*db_, {0, kCompany, parent->ID, "Phones"}).has_value());
  auto child = database::GetCategoryByName(*db_, kCompany, "Phones");
  ASSERT_TRUE(child.has_value()) << child.error().text;
  EXPECT_EQ(child->ParentID, parent->ID);

  auto byID = database::GetCategoryByID(*db_, kCompany, child->ID);
  ASSERT_TRUE(byID.has_value()) << byID.error().text;
  EXPECT_EQ(byID->Name, "Phones");
  EXPECT_EQ(byID->CompanyID, kCompany);
  EXPECT_EQ(byID->ParentID, parent->ID);

  // Parent 0 means none: the stored parent is cleared.
  ASSERT_TRUE(database::InsertCategory(*db_, {0, kCompany, 0, "Phones"}).has_value());
  auto cleared = database::GetCategoryByName(*db_, kCompany, "Phones");
  ASSERT_TRUE(cleared.has_value()) << cleared.error().text;
  EXPECT_EQ(cleared->ID, child->ID);
  EXPECT_EQ(cleared->ParentID, std::nullopt);
  // Three inserts leave two rows, since the last one hit the existing Phones row.
  EXPECT_EQ(count("category"), 2u);
}

TEST_F(RevenueStoreTest, GetCategoryByIDOfAnotherCompanyIsNotFound) {
  exec("INSERT INTO companies (id, symbol, shares_outstanding, price, currency_id) "
       "VALUES (4, 'OTHR', 1, 1, 1)");
  ASSERT_TRUE(database::InsertCategory(*db_, {0, 4, std::nullopt, "Cloud"}).has_value());
  auto theirs = database::GetCategoryByName(*db_, 4, "Cloud");
  ASSERT_TRUE(theirs.has_value()) << theirs.error().text;

  // The row exists, but the lookup needs both ID and company to match, and the message is the same
  // as for an ID that is absent altogether.
  auto got = database::GetCategoryByID(*db_, kCompany, theirs->ID);
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().text,
            "category " + std::to_string(theirs->ID) + " not found for company 3");
  // Nor may a category of company 4 be another company's parent.
  auto done = database::InsertCategory(*db_, {0, kCompany, theirs->ID, "Sub"});
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error().text, "failed to check parent category: " + got.error().text);
}

TEST_F(RevenueStoreTest, GetCategoryByNameNotFoundQuotesTheName) {
  // The name holds a quote, a backslash, a tab and a non-ASCII letter. In the message the first
  // three appear as backslash escapes, while the letter is kept as it is.
  auto got = database::GetCategoryByName(*db_, kCompany, "a\"b\\c\td\u00e9");
  ASSERT_FALSE(got.has_value());
  EXPECT_EQ(got.error().text, "category \"a\\\"b\\\\c\\td\u00e9\" not found for company 3");
}

TEST_F(RevenueStoreTest, GetCategoriesOfCompanyWithoutCategoriesIsEmpty) {
  // The second id has no company row at all: an unknown company gives an empty list, not an error.
  for (int64_t company : {kCompany, int64_t{12345}}) {
    SCOPED_TRACE(company);
    auto names = database::GetCategoriesByCompanyID(*db_, company);
    ASSERT_TRUE(names.has_value()) << names.error().text;
    EXPECT_TRUE(names->empty());
  }
}

// The triple is type, year and index. Storing it again yields the ID of the existing row.
TEST_F(RevenueStoreTest, PeriodIsStoredOncePerTriple) {
  model::Period first = model::HalfYearPeriod(2024, 1);
  model::Period again = model::HalfYearPeriod(2024, 1);
  model::Period second = model::HalfYearPeriod(2024, 2);
  ASSERT_TRUE(database::Insert(*db_, first).has_value());
  ASSERT_TRUE(database::Insert(*db_, again).has_value());
  ASSERT_TRUE(database::Insert(*db_, second).has_value());
  EXPECT_NE(first.ID, 0);
  EXPECT_EQ(again.ID, first.ID);
  EXPECT_NE(second.ID, first.ID);
  EXPECT_EQ(count("periods"), 2u);
}

TEST_F(RevenueStoreTest, FailedPeriodInsertKeepsID) {
  model::Period bad = model::FullYearPeriod(2024);
  bad.Type = "X";
  // A value that is neither 0 nor a likely new row ID, so any write to the field on the failure
  // path would show.
  bad.ID = 55;
  auto done = database::Insert(*db_, bad);
  ASSERT_FALSE(done.has_value());
  EXPECT_TRUE(done.error().text.starts_with("upsert period: CHECK constraint failed"))
      << done.error().text;
  EXPECT_EQ(bad.ID, 55);
  EXPECT_EQ(count("periods"), 0u);
}

TEST_F(RevenueStoreTest, YearBelowThousandIsZeroPadded) {
  model::Period p = model::FullYearPeriod(999);
  ASSERT_TRUE(database::Insert(*db_, p).has_value());
  // Dates are stored as text, and four digits keep text order equal to date order: '0999' sorts
  // before '2024', whereas '999' would sort after it.
  EXPECT_EQ(rows("SELECT start_date, end_date FROM periods"),
            (Rows{{"0999-01-01", "0999-12-31"}}));
}

TEST_F(RevenueStoreTest, GetPeriodByIDReadsTheStoredPeriod) {
  model::Period p = model::QuarterPeriod(2024, 3);
  ASSERT_TRUE(database::Insert(*db_, p).has_value());
  auto got = database::GetPeriodByID(*db_, p.ID);
  ASSERT_TRUE(got.has_value()) << got.error().text;
  EXPECT_EQ(got->ID, p.ID);
  EXPECT_EQ(got->Type, "Q");
  EXPECT_EQ(got->Year, 2024);
  EXPECT_EQ(got->Index, 3);
  // The third quarter runs from 1 July to 30 September, and both dates are read back as midnight
  // at offset zero.
  EXPECT_EQ(got->Start, Time::FromCivil(2024, 7, 1, 0, 0, 0, 0, 0));
  EXPECT_EQ(got->End, Time::FromCivil(2024, 9, 30, 0, 0, 0, 0, 0));
}

TEST_F(RevenueStoreTest, GetPeriodByIDReadsMalformedDateAsZero) {
  model::Period p = model::QuarterPeriod(2024, 1);
  ASSERT_TRUE(database::Insert(*db_, p).has_value());
  // Written past the store, which would not produce such values. The second starts with a good
  // date, yet the time after it makes the whole text unreadable as a date.
  exec("UPDATE periods SET start_date = 'soon', end_date = '2024-03-31 00:00:00'");
  auto got = database::GetPeriodByID(*db_, p.ID);
  ASSERT_TRUE(got.has_value()) << got.error().text;
  EXPECT_TRUE(got->Start.IsZero());
  EXPECT_TRUE(got->End.IsZero());
}

TEST_F(RevenueStoreTest, GetPeriodByIDZeroIsNotFound) {
  // The table is empty here, so 0, the ID of a period not yet stored, and 7 fail in the same way.
  for (int64_t id : {int64_t{0}, int64_t{7}}) {
    auto got = database::GetPeriodByID(*db_, id);
    ASSERT_FALSE(got.has_value());
    EXPECT_EQ(got.error().text, "period " + std::to_string(id) + " not found");
  }
}

}  // namespace
