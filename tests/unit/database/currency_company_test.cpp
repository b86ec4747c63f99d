/*
 * Exercises the currency and company functions of the database layer on the database the fixture
 * supplies, checking what they return and, through raw SQL, what they leave in the tables. Error
 * texts are compared whole, so a reworded message breaks a test. The company tests build on the
 * currency fixture, because a company row refers to a currency row that has to exist first. A
 * missing currency is an error, while a missing company is a successful result holding an empty
 * optional, and the tests keep those two outcomes apart.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "database/company.h"
#include "database/currency.h"
#include "temp_db.h"

namespace {

using Rows = std::vector<std::vector<std::string>>;

class CurrencyStoreTest : public dbtest::TempDB {
 protected:
  // Returns a value, so it can only use EXPECT: a fatal ASSERT needs a function returning void. On
  // failure the test goes on with id 0, which AddCompany takes as no id given.
  int64_t addCurrency(std::string code, std::string name) {
    auto id = database::InsertCurrency(db(), {std::move(code), std::move(name)});
    EXPECT_TRUE(id.has_value()) << id.error().text;
    return id.value_or(0);
  }
};

TEST_F(CurrencyStoreTest, DuplicateCodeFailsAndKeepsTheFirstRow) {
  // Id 1 holds only because the currencies table starts out empty.
  EXPECT_EQ(addCurrency("EUR", "Euro"), 1);
  auto second = database::InsertCurrency(db(), {"EUR", "Other"});
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error().text, "UNIQUE constraint failed: currencies.code");
  // The refused insert must neither overwrite the name with "Other" nor add a second row.
  EXPECT_EQ(rows("SELECT id, code, name FROM currencies"), (Rows{{"1", "EUR", "Euro"}}));
}

TEST_F(CurrencyStoreTest, EmptyTextsAreStoredAsGiven) {
  const int64_t id = addCurrency("", "");
  auto back = database::GetCurrencyByID(db(), id);
  ASSERT_TRUE(back.has_value()) << back.error().text;
  EXPECT_EQ(back->Code, "");
  EXPECT_EQ(back->Name, "");
}

TEST_F(CurrencyStoreTest, ListIsOrderedByCodeByteForByte) {
  auto empty = database::GetAllCurrencies(db());
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());

  // Inserted in the reverse of the expected order, so ids 1, 2, 3 must come back as 3, 2, 1 and a
  // list in insertion order would fail.
  addCurrency("usd", "US Dollar");
  addCurrency("EUR", "Euro");
  addCurrency("CHF", "Swiss Franc");
  auto all = database::GetAllCurrencies(db());
  ASSERT_TRUE(all.has_value()) << all.error().text;
  // Fatal on purpose: the indexing below would read past the end of a shorter list.
  ASSERT_EQ(all->size(), 3u);
  EXPECT_EQ((*all)[0].Code, "CHF");
  EXPECT_EQ((*all)[0].Name, "Swiss Franc");
  EXPECT_EQ((*all)[0].ID, 3);
  EXPECT_EQ((*all)[1].Code, "EUR");
  EXPECT_EQ((*all)[2].Code, "usd");
  EXPECT_EQ((*all)[2].ID, 1);
}

TEST_F(CurrencyStoreTest, LookupsAreExactAndNameWhatWasMissing) {
  const int64_t eur = addCurrency("EUR", "Euro");

  auto byCode = database::GetCurrencyByCode(db(), "EUR");
  ASSERT_TRUE(byCode.has_value()) << byCode.error().text;
  EXPECT_EQ(byCode->ID, eur);
  EXPECT_EQ(byCode->Name, "Euro");
  auto byID = database::GetCurrencyByID(db(), eur);
  ASSERT_TRUE(byID.has_value()) << byID.error().text;
  EXPECT_EQ(byID->Code, "EUR");

  struct Case {
    std::string code;
    std::string error;
  };
  // Near misses of the stored "EUR": another case, a trailing space, an empty code. The last code
  // holds a real quote and a real newline. Its expected text is a raw string, so the message must
  // show them escaped, as backslash-quote and backslash-n.
  const Case missing[] = {
      {"eur", R"(currency with code "eur" not found)"},
      {"EUR ", R"(currency with code "EUR " not found)"},
      {"", R"(currency with code "" not found)"},
      {"a\"b\n", R"(currency with code "a\"b\n" not found)"},
  };
  for (const Case& c : missing) {
    auto r = database::GetCurrencyByCode(db(), c.code);
    ASSERT_FALSE(r.has_value()) << c.code;
    EXPECT_EQ(r.error().text, c.error);
  }
  auto noID = database::GetCurrencyByID(db(), 42);
  ASSERT_FALSE(noID.has_value());
  EXPECT_EQ(noID.error().text, "currency with id 42 not found");
}

// Starts each test with two currencies and no company, so usd_ is 1 and eur_ is 2.
class CompanyStoreTest : public CurrencyStoreTest {
 protected:
  void SetUp() override {
    // The base SetUp has to come first, since addCurrency already works on db().
    CurrencyStoreTest::SetUp();
    usd_ = addCurrency("USD", "US Dollar");
    eur_ = addCurrency("EUR", "Euro");
  }
  int64_t usd_ = 0;
  int64_t eur_ = 0;
};

TEST_F(CompanyStoreTest, AddCompanyCases) {
  // The fourth member is the currency's id and the fifth its code; 0 and an empty text stand for
  // not given.
  auto first = database::AddCompany(db(), {"ACME", 1000, 12.5, usd_, ""});
  ASSERT_TRUE(first.has_value()) << first.error().text;
  // Taken before the failing cases, so that each of them can be shown to leave the table as it
  // was.
  const Rows stored = rows("SELECT id, symbol, currency_id FROM companies");

  struct Case {
    const char* name;
    model::CompanyInput input;
    std::string error;
  };
  // The prefix tells where a case stopped. A code is looked up before the insert, so an unknown
  // one reports "could not get currency". An id is not looked up: 999 gets as far as the insert
  // and is refused there by the foreign key.
  const Case failing[] = {
      {"no id, no code", {"NEW", 1, 1.0, 0, ""}, "no currency reference"},
      {"unknown code",
       {"NEW", 1, 1.0, 0, "GBP"},
       R"(could not get currency: currency with code "GBP" not found)"},
      {"code differs in case",
       {"NEW", 1, 1.0, 0, "usd"},
       R"(could not get currency: currency with code "usd" not found)"},
      {"id without a row", {"NEW", 1, 1.0, 999, ""}, "failed to insert: FOREIGN KEY constraint failed"},
      {"symbol taken",
       {"ACME", 1, 1.0, usd_, ""},
       "failed to insert: UNIQUE constraint failed: companies.symbol"},
  };
  for (const Case& c : failing) {
    SCOPED_TRACE(c.name);
    auto r = database::AddCompany(db(), c.input);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().text, c.error);
    EXPECT_EQ(rows("SELECT id, symbol, currency_id FROM companies"), stored);
  }

  // Here currency and code are what must be read back, which may differ from what the input says.
  struct Stored {
    const char* name;
    model::CompanyInput input;
    int64_t currency;
    const char* code;
  };
  // GAMMA gives the id of USD with the code EUR and is stored under USD: the code counts only when
  // the id is 0. DELTA shows that zero shares and a zero price are accepted.
  const Stored succeeding[] = {
      {"by code", {"BETA", 50, 3.25, 0, "EUR"}, eur_, "EUR"},
      {"id wins over another code", {"GAMMA", 7, 0.5, usd_, "EUR"}, usd_, "USD"},
      {"id alone", {"DELTA", 0, 0, eur_, ""}, eur_, "EUR"},
  };
  for (const Stored& c : succeeding) {
    SCOPED_TRACE(c.name);
    auto id = database::AddCompany(db(), c.input);
    ASSERT_TRUE(id.has_value()) << id.error().text;
    // Two layers to unwrap: the outer one says whether the query worked, the inner one whether
    // there is such a company.
    auto back = database::GetCompanyByID(db(), *id);
    ASSERT_TRUE(back.has_value()) << back.error().text;
    ASSERT_TRUE(back->has_value());
    EXPECT_EQ((*back)->Symbol, c.input.Symbol);
    EXPECT_EQ((*back)->SharesOutstanding, c.input.SharesOutstanding);
    EXPECT_EQ((*back)->Price, c.input.Price);
    EXPECT_EQ((*back)->CurrencyID, c.currency);
    EXPECT_EQ((*back)->CurrencyCode, c.code);
  }
}

TEST_F(CompanyStoreTest, AcceptRunsOnlyOnRowsTheEngineTakesAndItsFailureUndoesTheInsert) {
  ASSERT_TRUE(database::AddCompany(db(), {"ACME", 1000, 12.5, usd_, ""}).has_value());
  int calls = 0;
  // An accept callback that refuses and counts its calls, so the test can tell whether it was
  // reached at all.
  auto refuse = [&]() -> platform::Status {
    ++calls;
    return platform::Fail("too large");
  };
  auto taken = database::AddCompany(db(), {"ACME", 1, 1.0, usd_, ""}, refuse);
  ASSERT_FALSE(taken.has_value());
  EXPECT_EQ(taken.error().text, "failed to insert: UNIQUE constraint failed: companies.symbol");
  auto unknown = database::AddCompany(db(), {"NEW", 1, 1.0, 0, ""}, refuse);
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error().text, "no currency reference");
  // A taken symbol and a missing currency both fail before accept is asked.
  EXPECT_EQ(calls, 0);

  // The table takes this row, so accept runs once, and its own text comes back without the "failed
  // to insert" prefix.
  auto refused = database::AddCompany(db(), {"NEW", 1, 1.0, usd_, ""}, refuse);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text, "too large");
  EXPECT_EQ(calls, 1);
  // An accept that succeeds leaves the row in place; CHF must still be there at the end.
  auto kept = database::InsertCurrency(db(), {"CHF", "Franc"}, [] { return platform::Status{}; });
  ASSERT_TRUE(kept.has_value()) << kept.error().text;
  EXPECT_FALSE(database::InsertCurrency(db(), {"DKK", "Krone"}, refuse).has_value());
  // The undone rows took no id.
  EXPECT_EQ(database::AddCompany(db(), {"NEW", 1, 1.0, usd_, ""}).value_or(0), 2);
  // Had the refused NEW used up id 2, the accepted one would have got 3.
  EXPECT_EQ(rows("SELECT id, symbol FROM companies"), (Rows{{"1", "ACME"}, {"2", "NEW"}}));
  EXPECT_EQ(rows("SELECT code FROM currencies ORDER BY id"), (Rows{{"USD"}, {"EUR"}, {"CHF"}}));
}

TEST_F(CompanyStoreTest, LookupsReadTheCurrencyRow) {
  // Stored by code alone, so the CurrencyID checked below can only come from the resolved currency
  // row.
  auto id = database::AddCompany(db(), {"ACME", 1000, 12.5, 0, "EUR"});
  ASSERT_TRUE(id.has_value()) << id.error().text;

  auto bySymbol = database::GetCompanyBySymbol(db(), "ACME");
  ASSERT_TRUE(bySymbol.has_value()) << bySymbol.error().text;
  ASSERT_TRUE(bySymbol->has_value());
  EXPECT_EQ((*bySymbol)->ID, *id);
  EXPECT_EQ((*bySymbol)->SharesOutstanding, 1000);
  EXPECT_EQ((*bySymbol)->Price, 12.5);
  EXPECT_EQ((*bySymbol)->CurrencyID, eur_);
  EXPECT_EQ((*bySymbol)->CurrencyCode, "EUR");

  // Absent is no company and no failure.
  for (const char* symbol : {"acme", "NOPE", ""}) {
    auto absent = database::GetCompanyBySymbol(db(), symbol);
    ASSERT_TRUE(absent.has_value()) << absent.error().text;
    EXPECT_FALSE(absent->has_value()) << symbol;
  }
  // With one company stored, the id after it is sure to be unused.
  auto absentID = database::GetCompanyByID(db(), *id + 1);
  ASSERT_TRUE(absentID.has_value()) << absentID.error().text;
  EXPECT_FALSE(absentID->has_value());
}

TEST_F(CompanyStoreTest, ListsEveryCompany) {
  auto none = database::GetAllCompanies(db());
  ASSERT_TRUE(none.has_value()) << none.error().text;
  EXPECT_TRUE(none->empty());

  ASSERT_TRUE(database::AddCompany(db(), {"ACME", 1, 1.0, usd_, ""}).has_value());
  ASSERT_TRUE(database::AddCompany(db(), {"BETA", 2, 2.0, eur_, ""}).has_value());
  auto all = database::GetAllCompanies(db());
  ASSERT_TRUE(all.has_value()) << all.error().text;
  ASSERT_EQ(all->size(), 2u);
  std::vector<std::string> seen;
  for (const model::Company& c : *all) seen.push_back(c.Symbol + "/" + c.CurrencyCode);
  // Sorted first because the test fixes no order for the list, only its content.
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"ACME/USD", "BETA/EUR"}));
}

TEST_F(CompanyStoreTest, QueryFailureIsPrefixed) {
  exec("DROP TABLE companies");
  // The single lookup puts "query company: " before the engine's message; the full list passes the
  // message on bare.
  auto r = database::GetCompanyBySymbol(db(), "ACME");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().text, "query company: no such table: companies");
  auto list = database::GetAllCompanies(db());
  ASSERT_FALSE(list.has_value());
  EXPECT_EQ(list.error().text, "no such table: companies");
}

// SQLite enforces foreign keys per connection and by default does not, so each connection of the
// pool needs the setting. The rows go in by plain SQL, leaving the key as the only thing that can
// refuse them.
TEST_F(CompanyStoreTest, ForeignKeysHoldOnEveryConnection) {
  // Two leases at once are two different connections of the pool.
  auto a = db().Acquire();
  auto b = db().Acquire();
  ASSERT_TRUE(a.has_value() && b.has_value());
  ASSERT_NE(&**a, &**b);
  for (database::Connection* conn : {&**a, &**b}) {
    auto stmt = conn->Prepare(
        "INSERT INTO companies (symbol, shares_outstanding, price, currency_id) "
        "VALUES (?, ?, ?, ?)");
    ASSERT_TRUE(stmt.has_value()) << stmt.error().text;
    // Parameters count from 1. Currency 999 has no row, as the fixture stores only ids 1 and 2.
    stmt->Bind(1, "ORPHAN").Bind(2, int64_t{1}).Bind(3, 1.0).Bind(4, int64_t{999});
    auto done = stmt->Run();
    ASSERT_FALSE(done.has_value());
    EXPECT_EQ(done.error().text, "FOREIGN KEY constraint failed");
  }
  EXPECT_TRUE(rows("SELECT id FROM companies").empty());
}

}  // namespace
