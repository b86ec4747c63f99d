#include "database/category.h"

#include <fmt/format.h>

#include <optional>
#include <utility>

#include "database/company.h"
#include "platform/quote.h"

namespace database {
namespace {

constexpr std::string_view kUpsertCategory =
    "INSERT INTO category (company_id, parent_id, name) VALUES (?, ?, ?) "
    "ON CONFLICT(company_id, name) DO UPDATE SET parent_id=excluded.parent_id";
constexpr std::string_view kSelectNamesByCompany = "SELECT name FROM category WHERE company_id = ?";
constexpr std::string_view kSelectCategoryByID =
    "SELECT id, company_id, parent_id, name FROM category WHERE company_id = ? AND id = ?";
constexpr std::string_view kSelectCategoryByName =
    "SELECT id, company_id, parent_id, name FROM category WHERE company_id = ? AND name = ?";

std::unexpected<platform::Error> failWith(std::string_view prefix, const platform::Error& inner) {
  return platform::Fail(fmt::format("{}: {}", prefix, inner.text));
}

model::RevenueCategory readCategory(const Statement& stmt) {
  model::RevenueCategory c;
  c.ID = stmt.ColumnInt(0);
  c.CompanyID = stmt.ColumnInt(1);
  if (!stmt.ColumnIsNull(2)) c.ParentID = stmt.ColumnInt(2);
  c.Name = stmt.ColumnText(3);
  return c;
}

// Runs a one-row category lookup. No row gives std::nullopt; other failures
// come back with `prefix` in front of the engine's text.
Result<std::optional<model::RevenueCategory>> selectCategory(DB& db, std::string_view sql,
                                                             std::string_view prefix,
                                                             int64_t companyID,
                                                             auto bindSecond) {
  auto conn = db.Acquire();
  if (!conn) return failWith(prefix, conn.error());
  auto stmt = (*conn)->Prepare(sql);
  if (!stmt) return failWith(prefix, stmt.error());
  stmt->Bind(1, companyID);
  bindSecond(*stmt);
  auto row = stmt->Step();
  if (!row) return failWith(prefix, row.error());
  if (!*row) return std::optional<model::RevenueCategory>();
  return std::optional<model::RevenueCategory>(readCategory(*stmt));
}

}  // namespace

Status InsertCategory(DB& db, const model::RevenueCategory& category) {
  if (auto valid = category.Validate(false); !valid) {
    return failWith("failed to insert", valid.error());
  }

  auto company = GetCompanyByID(db, category.CompanyID);
  if (!company) return failWith("failed to check company", company.error());
  if (!company->has_value()) {
    return platform::Fail(fmt::format("company {} not found", category.CompanyID));
  }

  const bool hasParent = category.ParentID.has_value() && *category.ParentID != 0;
  if (hasParent) {
    auto parent = GetCategoryByID(db, category.CompanyID, *category.ParentID);
    if (!parent) return failWith("failed to check parent category", parent.error());
  }

  auto conn = db.Acquire();
  if (!conn) return failWith("upsert category", conn.error());
  auto stmt = (*conn)->Prepare(kUpsertCategory);
  if (!stmt) return failWith("upsert category", stmt.error());
  stmt->Bind(1, category.CompanyID);
  if (hasParent) {
    stmt->Bind(2, *category.ParentID);
  } else {
    stmt->BindNull(2);
  }
  stmt->Bind(3, std::string_view(category.Name));
  if (auto ran = stmt->Run(); !ran) return failWith("upsert category", ran.error());
  return {};
}

Result<std::vector<std::string>> GetCategoriesByCompanyID(DB& db, int64_t companyID) {
  auto conn = db.Acquire();
  if (!conn) return std::unexpected(conn.error());
  auto stmt = (*conn)->Prepare(kSelectNamesByCompany);
  if (!stmt) return std::unexpected(stmt.error());
  stmt->Bind(1, companyID);

  std::vector<std::string> names;
  while (true) {
    auto row = stmt->Step();
    if (!row) {
      // Once rows have come back, a late failure is not looked at.
      if (names.empty()) return std::unexpected(row.error());
      break;
    }
    if (!*row) break;
    names.push_back(stmt->ColumnText(0));
  }
  return names;
}

Result<model::RevenueCategory> GetCategoryByID(DB& db, int64_t companyID, int64_t categoryID) {
  auto found = selectCategory(db, kSelectCategoryByID, "get category by id", companyID,
                              [categoryID](Statement& s) { s.Bind(2, categoryID); });
  if (!found) return std::unexpected(found.error());
  if (!found->has_value()) {
    return platform::Fail(
        fmt::format("category {} not found for company {}", categoryID, companyID));
  }
  return std::move(**found);
}

Result<model::RevenueCategory> GetCategoryByName(DB& db, int64_t companyID,
                                                 std::string_view name) {
  auto found = selectCategory(db, kSelectCategoryByName, "get category by name", companyID,
                              [name](Statement& s) { s.Bind(2, name); });
  if (!found) return std::unexpected(found.error());
  if (!found->has_value()) {
    return platform::Fail(fmt::format("category {} not found for company {}",
                                      platform::Quote(name), companyID));
  }
  return std::move(**found);
}

}  // namespace database
