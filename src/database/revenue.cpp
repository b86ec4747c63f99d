#include "database/revenue.h"

#include <fmt/format.h>

#include <optional>

#include "database/category.h"
#include "database/company.h"
#include "database/currency.h"
#include "database/period.h"

namespace database {
namespace {

constexpr std::string_view kInsertEntry =
    "INSERT INTO revenue_entries (company_id, currency_id, category_id, period_id, value) "
    "VALUES (?, ?, ?, ?, ?)";

std::unexpected<platform::Error> insertFailed(const platform::Error& inner) {
  return platform::Fail(fmt::format("insert revenue_entries: {}", inner.text));
}

}  // namespace

Status InsertRevenue(DB& db, model::RevenueInsert& rev) {
  // A company id without a company passes here; creating the category
  // below reports it.
  if (auto company = GetCompanyByID(db, rev.CompanyID); !company) {
    return std::unexpected(company.error());
  }
  if (auto currency = GetCurrencyByID(db, rev.CurrencyID); !currency) {
    return std::unexpected(currency.error());
  }

  // Any failed lookup, not only "not found", stores the period.
  if (auto period = GetPeriodByID(db, rev.Period.ID); !period) {
    if (auto stored = Insert(db, rev.Period); !stored) return stored;
  }

  if (auto existing = GetCategoryByName(db, rev.CompanyID, rev.CategoryName); !existing) {
    model::RevenueCategory created;
    created.CompanyID = rev.CompanyID;
    created.Name = rev.CategoryName;
    if (rev.ParentID != 0) created.ParentID = rev.ParentID;
    if (auto inserted = InsertCategory(db, created); !inserted) return inserted;
  }
  auto category = GetCategoryByName(db, rev.CompanyID, rev.CategoryName);
  if (!category) return std::unexpected(category.error());

  auto conn = db.Acquire();
  if (!conn) return insertFailed(conn.error());
  auto stmt = (*conn)->Prepare(kInsertEntry);
  if (!stmt) return insertFailed(stmt.error());
  stmt->Bind(1, rev.CompanyID)
      .Bind(2, rev.CurrencyID)
      .Bind(3, category->ID)
      .Bind(4, rev.Period.ID)
      .Bind(5, rev.Value);
  if (auto ran = stmt->Run(); !ran) return insertFailed(ran.error());
  return {};
}

}  // namespace database
