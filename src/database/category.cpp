/*
 * Stores revenue categories, which belong to a company and may have a parent category. An insert
 * validates the value, then checks the company and the parent, and only then writes, so each kind
 * of failure gets its own message. Lookups take the company id along with the category's id or
 * name, and report a missing row as a NotFound error instead of an empty value.
 */
#include "database/category.h"

#include <fmt/format.h>

#include <optional>
#include <utility>

#include "database/company.h"
#include "database/query.h"
#include "platform/quote.h"

namespace database {
namespace {

// A name is unique within its company, so inserting it again changes the parent of the existing
// row. If "Services" has parent 3 and is inserted again without a parent, its parent becomes NULL.
constexpr std::string_view kUpsertCategory =
    "INSERT INTO category (company_id, parent_id, name) VALUES (?, ?, ?) "
    "ON CONFLICT(company_id, name) DO UPDATE SET parent_id=excluded.parent_id";
constexpr std::string_view kSelectNamesByCompany = "SELECT name FROM category WHERE company_id = ?";
constexpr std::string_view kSelectCategoryByID =
    "SELECT id, company_id, parent_id, name FROM category WHERE company_id = ? AND id = ?";
constexpr std::string_view kSelectCategoryByName =
    "SELECT id, company_id, parent_id, name FROM category WHERE company_id = ? AND name = ?";

// A NULL parent leaves ParentID unset, so a top-level category does not read back as having parent
// 0.
model::RevenueCategory readCategory(const Statement& stmt) {
  model::RevenueCategory c;
  c.ID = stmt.ColumnInt(0);
  c.CompanyID = stmt.ColumnInt(1);
  if (!stmt.ColumnIsNull(2)) c.ParentID = stmt.ColumnInt(2);
  c.Name = stmt.ColumnText(3);
  return c;
}

}  // namespace

Status InsertCategory(DB& db, const model::RevenueCategory& category) {
  if (auto valid = category.Validate(false); !valid) {
    return FailWith("failed to insert", valid.error());
  }

  auto company = GetCompanyByID(db, category.CompanyID);
  if (!company) return FailWith("failed to check company", company.error());
  if (!company->has_value()) {
    return platform::NotFound(fmt::format("company {}", category.CompanyID));
  }

  // A ParentID of 0 counts as no parent: it skips the lookup and is stored as NULL.
  const bool hasParent = category.ParentID.has_value() && *category.ParentID != 0;
  if (hasParent) {
    // Looking the parent up under the same company means that a parent belonging to another
    // company is refused just like one that does not exist.
    auto parent = GetCategoryByID(db, category.CompanyID, *category.ParentID);
    if (!parent) return FailWith("failed to check parent category", parent.error());
  }

  return Execute(db, kUpsertCategory, [&](Statement& s) {
    s.Bind(1, category.CompanyID);
    if (hasParent) {
      s.Bind(2, *category.ParentID);
    } else {
      s.BindNull(2);
    }
    s.Bind(3, std::string_view(category.Name));
  }, "upsert category");
}

// The names come in whatever order the engine returns them, and a company without categories gives
// an empty list, not an error.
Result<std::vector<std::string>> GetCategoriesByCompanyID(DB& db, int64_t companyID) {
  auto conn = db.Acquire();
  if (!conn) return std::unexpected(conn.error());
  std::vector<std::string> names;
  auto done = (*conn)->ForEachRow(kSelectNamesByCompany, [companyID](Statement& s) { s.Bind(1, companyID); },
                            [&](const Statement& row) { names.push_back(row.ColumnText(0)); });
  // Once rows have come back, a late failure is not looked at.
  if (!done && names.empty()) return std::unexpected(std::move(done.error()));
  return names;
}

Result<model::RevenueCategory> GetCategoryByID(DB& db, int64_t companyID, int64_t categoryID) {
  auto found = QueryOne(
      db, kSelectCategoryByID,
      [&](Statement& s) { s.Bind(1, companyID).Bind(2, categoryID); }, readCategory,
      "get category by id");
  if (!found) return std::unexpected(found.error());
  if (!found->has_value()) {
    return platform::Fail(platform::ErrorKind::NotFound,
                          fmt::format("category {} not found for company {}", categoryID, companyID));
  }
  // The outer level is the Result and the inner one the optional, both checked above, so this
  // moves the category out without a copy.
  return std::move(**found);
}

Result<model::RevenueCategory> GetCategoryByName(DB& db, int64_t companyID,
                                                 std::string_view name) {
  auto found = QueryOne(
      db, kSelectCategoryByName, [&](Statement& s) { s.Bind(1, companyID).Bind(2, name); },
      readCategory, "get category by name");
  if (!found) return std::unexpected(found.error());
  if (!found->has_value()) {
    return platform::Fail(platform::ErrorKind::NotFound, fmt::format("category {} not found for company {}",
                                      platform::Quote(name), companyID));
  }
  return std::move(**found);
}

}  // namespace database
