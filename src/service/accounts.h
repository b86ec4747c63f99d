// Accounts: adding, listing, renaming, removing, and resolving the account
// a request names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "database/dividends.h"
#include "model/account.h"
#include "model/trade.h"
#include "platform/error.h"
#include "service/service.h"

namespace service {

struct AccountInput {
  std::string Name;
  std::string Currency;
  bool Cash = false;
};

// 400 "name is required", "currency with code %q not found"; 409 "account
// %q already exists". Gives the new id.
[[nodiscard]] Result<int64_t> AddAccount(Service& svc, AccountInput in);
[[nodiscard]] Result<std::vector<model::Account>> Accounts(Service& svc);
// Renames the account and sets its cash tracking (a name not given keeps
// the name). 404 "account %d not found"; 409 on a taken name.
[[nodiscard]] Status ChangeAccount(Service& svc, int64_t id, std::optional<std::string> name, bool cash);
// 404 "account %d not found"; 409 "account %q still holds %d entries",
// and "account %q is the default account" for the one that holds every
// trade stored without an account.
[[nodiscard]] Status RemoveAccount(Service& svc, int64_t id);

// The account name of every stored trade and dividend, by id.
struct RecordAccounts {
  std::unordered_map<int64_t, std::string> trades, dividends;
  std::string fallback;  // the default account's, for the rest
  std::unordered_map<int64_t, std::string> names;  // of every account, by id
  const std::string& TradeAccount(int64_t id) const;
  const std::string& DividendAccount(int64_t id) const;
};
[[nodiscard]] Result<RecordAccounts> RecordAccountNames(Service& svc);

// The account named `name` (400 "account %q not found").
[[nodiscard]] Result<model::Account> AccountNamed(Service& svc, const std::string& name);
// The ids of the accounts named, in the order given; 400 as AccountNamed.
[[nodiscard]] Result<std::vector<int64_t>> AccountIDs(const std::vector<model::Account>& accounts,
                                                     const std::vector<std::string>& names);

// Keeps the records of the named accounts only; none named keeps every one
// and reads nothing. 400 as AccountNamed for a name no account has.
[[nodiscard]] Status KeepAccounts(Service& svc, std::vector<model::Trade>& trades,
                                  const std::vector<std::string>& names);
[[nodiscard]] Status KeepAccounts(Service& svc, std::vector<database::DividendRecord>& dividends,
                                  const std::vector<std::string>& names);
[[nodiscard]] Status KeepAccounts(Service& svc, std::vector<model::CashEntry>& entries,
                                  const std::vector<std::string>& names);

}  // namespace service
