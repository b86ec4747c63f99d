/*
 * Turns one revenue input into a row of revenue_entries by first settling the ids it refers to.
 * Company and currency are looked up, the period and category are created when their lookups fail,
 * and the resulting ids go into a single insert. The period has to come before that insert because
 * storing it fills in rev.Period.ID.
 */
#include "database/revenue.h"

#include <fmt/format.h>

#include <optional>

#include "database/category.h"
#include "database/company.h"
#include "database/currency.h"
#include "database/period.h"
#include "database/query.h"

namespace database {
namespace {

constexpr std::string_view kInsertEntry =
    "INSERT INTO revenue_entries (company_id, currency_id, category_id, period_id, value) "
    "VALUES (?, ?, ?, ?, ?)";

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
    // ParentID 0 means no parent, so created.ParentID stays unset. A parent given for a category
    // that already exists is ignored.
    if (rev.ParentID != 0) created.ParentID = rev.ParentID;
    if (auto inserted = InsertCategory(db, created); !inserted) return inserted;
  }
  // Looked up again in both cases, since this result supplies the id bound below.
  auto category = GetCategoryByName(db, rev.CompanyID, rev.CategoryName);
  if (!category) return std::unexpected(category.error());

  return Execute(db, kInsertEntry, [&](Statement& s) {
    s.Bind(1, rev.CompanyID)
        .Bind(2, rev.CurrencyID)
        .Bind(3, category->ID)
        .Bind(4, rev.Period.ID)
        .Bind(5, rev.Value);
  }, "insert revenue_entries");
}

}  // namespace database
