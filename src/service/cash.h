// Cash entries: deposits, withdrawals, interest, fees and taxes of an
// account.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/account.h"
#include "platform/error.h"
#include "platform/timetext/time.h"
#include "service/service.h"

namespace service {

// A cash entry as a request gives it: the account by name, the type by
// its name; an empty currency means the account's.
struct CashInput {
  std::string Account;
  std::string Type;
  double Amount = 0;
  std::string Currency;
  platform::timetext::Time Date;
  std::string Note;
};

// The entry checked: a known account ("account %q not found"), type
// ("type must be one of deposit, withdrawal, interest, fee, tax"), a
// positive amount ("amount must be a positive number"), a known currency,
// a date that is set and not in the future.
[[nodiscard]] Result<model::CashEntry> CheckCashEntry(Service& svc, const CashInput& in);

[[nodiscard]] Result<int64_t> AddCashEntry(Service& svc, const CashInput& in);
// Every entry by date; of the named account only when one is given.
[[nodiscard]] Result<std::vector<model::CashEntry>> CashEntries(Service& svc, const std::optional<std::string>& account);
// 404 "cash entry %d not found".
[[nodiscard]] Status ChangeCashEntry(Service& svc, int64_t id, const CashInput& in);
[[nodiscard]] Status RemoveCashEntry(Service& svc, int64_t id);

}  // namespace service
