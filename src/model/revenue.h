// Revenue category and revenue entry records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "model/period.h"
#include "platform/error.h"

namespace model {

// A revenue category of one company; ParentID is absent for a top category.
struct RevenueCategory {
  int64_t ID = 0;
  int64_t CompanyID = 0;
  std::optional<int64_t> ParentID;
  std::string Name;

  // "No ID Set" (only when checkID), "No Name found", "No Company Set".
  [[nodiscard]] platform::Status Validate(bool checkID) const;
};

// Everything needed to store one revenue entry. ParentID 0 means no parent.
struct RevenueInsert {
  int64_t CompanyID = 0;
  int64_t CurrencyID = 0;
  std::string CategoryName;
  int64_t ParentID = 0;
  model::Period Period;  // qualified: the member name shadows the type
  double Value = 0;
};

}  // namespace model
