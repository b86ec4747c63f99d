/*
 * Checks cash entries against the stored accounts and currencies and the input limits, then adds,
 * lists, changes or removes them through the store. Adding and changing both pass through
 * CheckCashEntry, so what they write holds an account ID and a currency code looked up from the
 * names in the request. Refused input keeps the error made where it was refused, while failures of
 * the store's cash calls are reworded by storeFailure.
 */
#include "service/cash.h"

#include <fmt/format.h>

#include <cmath>
#include <utility>

#include "database/cash.h"
#include "database/currency.h"
#include "model/limits.h"
#include "platform/quote.h"
#include "service/accounts.h"

namespace service {
namespace {

using platform::ErrorKind;

// Keeps the cause's text but drops its kind, so the caller sees an internal failure whatever the
// store reported. The step is joined on as it is and must bring its own ": ".
Error storeFailure(std::string_view step, const Error& e) {
  return Error(std::string(step) + e.text, ErrorKind::Internal);
}

}  // namespace

Result<model::CashEntry> CheckCashEntry(Service& svc, const CashInput& in) {
  auto account = AccountNamed(svc, in.Account);
  if (!account) return std::unexpected(std::move(account.error()));
  const auto type = model::ParseCashType(in.Type);
  if (!type) return platform::Invalid("type must be one of deposit, withdrawal, interest, fee, tax", "type");
  // Written as !(x > 0) because every comparison with NaN is false, so NaN is refused along with
  // zero and negatives. Infinity is greater than 0 and needs the second test.
  if (!(in.Amount > 0) || !std::isfinite(in.Amount)) {
    return platform::Invalid("amount must be a positive number", "amount");
  }
  if (auto ok = model::CheckAmount("amount", in.Amount); !ok) return std::unexpected(std::move(ok.error()));
  if (in.Date.IsZero()) return platform::Invalid("date is required", "date");
  if (in.Date.After(platform::timetext::Time::Now())) return platform::Invalid("date must not be in the future", "date");
  if (auto ok = model::CheckText("note", in.Note); !ok) return std::unexpected(std::move(ok.error()));
  model::CashEntry e;
  e.AccountID = account->ID;
  e.Type = *type;
  e.Amount = in.Amount;
  // The account's currency stands unless the request names one below.
  e.CurrencyCode = account->CurrencyCode;
  if (!in.Currency.empty()) {
    auto currency = database::GetCurrencyByCode(svc.DB(), in.Currency);
    if (!currency) {
      // Only a code that no currency has is the caller's mistake; any other failure here is the
      // store's.
      if (currency.error().kind == ErrorKind::NotFound) {
        return platform::UnknownReference("currency with code " + platform::Quote(in.Currency), "currency");
      }
      return std::unexpected(storeFailure("failed to find currency: ", currency.error()));
    }
    e.CurrencyCode = currency->Code;
  }
  e.Date = in.Date;
  e.Note = in.Note;
  return e;
}

Result<int64_t> AddCashEntry(Service& svc, const CashInput& in) {
  auto entry = CheckCashEntry(svc, in);
  if (!entry) return std::unexpected(std::move(entry.error()));
  auto id = database::InsertCashEntry(svc.DB(), *entry);
  if (!id) return std::unexpected(storeFailure("failed to insert cash entry: ", id.error()));
  return *id;
}

Result<std::vector<model::CashEntry>> CashEntries(Service& svc, const std::optional<std::string>& account) {
  // 0 stands for no filter, so the filtering below relies on account IDs being nonzero.
  int64_t only = 0;
  if (account) {
    auto a = AccountNamed(svc, *account);
    if (!a) return std::unexpected(std::move(a.error()));
    only = a->ID;
  }
  auto entries = database::GetCashEntries(svc.DB());
  if (!entries) return std::unexpected(storeFailure("failed to fetch cash entries: ", entries.error()));
  if (only != 0) std::erase_if(*entries, [&](const model::CashEntry& e) { return e.AccountID != only; });
  return entries;
}

// The input is checked before the id is tried, so bad input for an unknown id gets the input's
// error, not the 404.
Status ChangeCashEntry(Service& svc, int64_t id, const CashInput& in) {
  auto entry = CheckCashEntry(svc, in);
  if (!entry) return std::unexpected(std::move(entry.error()));
  auto found = database::UpdateCashEntry(svc.DB(), id, *entry);
  if (!found) return std::unexpected(storeFailure("failed to update cash entry: ", found.error()));
  // Two levels: the result tells whether the store worked, the bool inside it whether a row had
  // this id.
  if (!*found) return platform::NotFound(fmt::format("cash entry {}", id));
  return {};
}

Status RemoveCashEntry(Service& svc, int64_t id) {
  auto found = database::DeleteCashEntry(svc.DB(), id);
  if (!found) return std::unexpected(storeFailure("failed to delete cash entry: ", found.error()));
  if (!*found) return platform::NotFound(fmt::format("cash entry {}", id));
  return {};
}

}  // namespace service
