/*
 * Checks a revenue category's fields in turn; without checkID, one whose ID is still 0 can pass.
 */
#include "model/revenue.h"

namespace model {

platform::Status RevenueCategory::Validate(bool checkID) const {
  if (checkID && ID == 0) return platform::Fail("No ID Set");
  if (Name.empty()) return platform::Fail("No Name found");
  if (CompanyID == 0) return platform::Fail("No Company Set");
  return {};
}

}  // namespace model
