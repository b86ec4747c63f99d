/*
 * Manages accounts and works out which account a stored record belongs to. Changes read the
 * account list first, check the request against it and then write; the store's answer is checked
 * again because the list may be out of date by then. The filters build on RecordAccountNames,
 * which maps record ids to account names, and on AccountIDs, which refuses unknown names. Store
 * errors are passed on with the failed step in front.
 */
#include "service/accounts.h"

#include <fmt/format.h>

#include <unordered_set>
#include <utility>

#include "database/accounts.h"
#include "database/currency.h"
#include "model/limits.h"
#include "platform/quote.h"

namespace service {
namespace {

using platform::ErrorKind;

// The kind becomes Internal whatever the store reported, so a store error is not taken for a
// mistake in the request.
Error storeFailure(std::string_view step, const Error& e) {
  return Error(std::string(step) + e.text, ErrorKind::Internal);
}

std::unexpected<Error> taken(const std::string& name) {
  return platform::Fail(ErrorKind::Conflict, "account " + platform::Quote(name) + " already exists", "name");
}

// `self` is the id of the account being changed, which lets it keep its own name; AddAccount
// passes 0, as it has no id yet.
Status checkName(const std::string& name, const std::vector<model::Account>& accounts, int64_t self) {
  if (name.empty()) return platform::Invalid("name is required", "name");
  if (auto ok = model::CheckText("name", name); !ok) return ok;
  for (const model::Account& a : accounts) {
    if (a.Name == name && a.ID != self) return taken(name);
  }
  return {};
}

}  // namespace

Result<int64_t> AddAccount(Service& svc, AccountInput in) {
  auto accounts = Accounts(svc);
  if (!accounts) return std::unexpected(std::move(accounts.error()));
  if (auto ok = checkName(in.Name, *accounts, 0); !ok) return std::unexpected(std::move(ok.error()));
  auto currency = database::GetCurrencyByCode(svc.DB(), in.Currency);
  if (!currency) {
    // Only an unknown code is blamed on the request's currency field; other errors count as store
    // failures.
    if (currency.error().kind == ErrorKind::NotFound) {
      return platform::UnknownReference("currency with code " + platform::Quote(in.Currency), "currency");
    }
    return std::unexpected(storeFailure("failed to find currency: ", currency.error()));
  }
  model::Account a;
  a.Name = std::move(in.Name);
  // Takes the code as the currency record holds it, not as the request spelled it.
  a.CurrencyCode = currency->Code;
  a.Cash = in.Cash;
  auto id = database::InsertAccount(svc.DB(), a);
  // Another request may have taken the name since the check.
  if (!id && id.error().text.find("UNIQUE") != std::string::npos) return taken(a.Name);
  if (!id) return std::unexpected(storeFailure("failed to insert account: ", id.error()));
  return *id;
}

Result<std::vector<model::Account>> Accounts(Service& svc) {
  auto accounts = database::GetAccounts(svc.DB());
  if (!accounts) return std::unexpected(storeFailure("failed to fetch accounts: ", accounts.error()));
  return accounts;
}

// Starts from a copy of the stored account, so fields other than the name and cash flag go back to
// the store unchanged. The name is checked even when it was not given, and passes the duplicate
// test because of its own id.
Status ChangeAccount(Service& svc, int64_t id, std::optional<std::string> name, bool cash) {
  auto accounts = Accounts(svc);
  if (!accounts) return std::unexpected(std::move(accounts.error()));
  const model::Account* current = nullptr;
  for (const model::Account& a : *accounts) {
    if (a.ID == id) current = &a;
  }
  if (current == nullptr) return platform::NotFound(fmt::format("account {}", id));
  model::Account changed = *current;
  if (name) changed.Name = std::move(*name);
  changed.Cash = cash;
  if (auto ok = checkName(changed.Name, *accounts, id); !ok) return ok;
  auto found = database::UpdateAccount(svc.DB(), id, changed);
  // As in AddAccount, the name check ran on an earlier read, so a clash found by the store is
  // reported as the same conflict.
  if (!found && found.error().text.find("UNIQUE") != std::string::npos) return taken(changed.Name);
  if (!found) return std::unexpected(storeFailure("failed to update account: ", found.error()));
  // The account was in the list read above, but may be gone by the time of the update.
  if (!*found) return platform::NotFound(fmt::format("account {}", id));
  return {};
}

// The list is read for the name used in messages and for the default flag. An unknown id passes
// through the loop with an empty name and is reported from the result of the delete.
Status RemoveAccount(Service& svc, int64_t id) {
  auto accounts = Accounts(svc);
  if (!accounts) return std::unexpected(std::move(accounts.error()));
  std::string name;
  for (const model::Account& a : *accounts) {
    if (a.ID != id) continue;
    name = a.Name;
    // Whatever names no account is its: it cannot go.
    if (a.Default) {
      return platform::Fail(ErrorKind::Conflict, "account " + platform::Quote(name) + " is the default account");
    }
  }
  auto removed = database::DeleteAccount(svc.DB(), id);
  if (!removed) return std::unexpected(storeFailure("failed to delete account: ", removed.error()));
  if (!removed->found) return platform::NotFound(fmt::format("account {}", id));
  // Entries still held turn the request into a conflict that gives their number.
  if (removed->entries > 0) {
    return platform::Fail(ErrorKind::Conflict,
                          fmt::format("account {} still holds {} entries", platform::Quote(name), removed->entries));
  }
  return {};
}

// Looks only at the list passed in and stops at the first unknown name. A name given twice gives
// its id twice, and no names give an empty result.
Result<std::vector<int64_t>> AccountIDs(const std::vector<model::Account>& accounts,
                                        const std::vector<std::string>& names) {
  std::vector<int64_t> ids;
  for (const std::string& name : names) {
    const model::Account* found = nullptr;
    for (const model::Account& a : accounts) {
      if (a.Name == name) found = &a;
    }
    if (found == nullptr) return platform::UnknownReference("account " + platform::Quote(name), "account");
    ids.push_back(found->ID);
  }
  return ids;
}

// A trade missing from the map belongs to the default account. The reference points into this
// object, so it must not outlive it.
const std::string& RecordAccounts::TradeAccount(int64_t id) const {
  auto it = trades.find(id);
  return it == trades.end() ? fallback : it->second;
}

const std::string& RecordAccounts::DividendAccount(int64_t id) const {
  auto it = dividends.find(id);
  return it == dividends.end() ? fallback : it->second;
}

Result<RecordAccounts> RecordAccountNames(Service& svc) {
  auto accounts = Accounts(svc);
  if (!accounts) return std::unexpected(std::move(accounts.error()));
  RecordAccounts out;
  // The names must be complete before the record maps are filled, since those turn account ids
  // into names through this map.
  for (const model::Account& a : *accounts) {
    out.names[a.ID] = a.Name;
    if (a.Default) out.fallback = a.Name;
  }
  auto trades = database::ReadTradeAccounts(svc.DB());
  if (!trades) return std::unexpected(storeFailure("failed to fetch accounts: ", trades.error()));
  auto dividends = database::ReadDividendAccounts(svc.DB());
  if (!dividends) return std::unexpected(storeFailure("failed to fetch accounts: ", dividends.error()));
  for (const auto& [id, account] : *trades) out.trades[id] = out.names[account];
  for (const auto& [id, account] : *dividends) out.dividends[id] = out.names[account];
  return out;
}

Result<model::Account> AccountNamed(Service& svc, const std::string& name) {
  auto accounts = Accounts(svc);
  if (!accounts) return std::unexpected(std::move(accounts.error()));
  // One name gives exactly one id or an error, so front() below has an element to read.
  auto ids = AccountIDs(*accounts, {name});
  if (!ids) return std::unexpected(std::move(ids.error()));
  for (model::Account& a : *accounts) {
    if (a.ID == ids->front()) return std::move(a);
  }
  return platform::UnknownReference("account " + platform::Quote(name), "account");
}

namespace {

// The names of every stored record, and those of the chosen accounts.
struct Chosen {
  RecordAccounts records;
  std::unordered_set<std::string> names;
  bool Keeps(const std::string& name) const { return names.contains(name); }
};

// Reads the record names and checks that each chosen name exists, so a misspelt one is an error
// and not an empty result.
Result<Chosen> choose(Service& svc, const std::vector<std::string>& names) {
  auto records = RecordAccountNames(svc);
  if (!records) return std::unexpected(std::move(records.error()));
  // AccountIDs compares names and copies ids, so these accounts carry nothing else. Their order
  // follows the hash map, which does not matter because only success is used.
  std::vector<model::Account> accounts(records->names.size());
  size_t k = 0;
  for (const auto& [id, name] : records->names) {
    accounts[k].ID = id;
    accounts[k++].Name = name;
  }
  if (auto ids = AccountIDs(accounts, names); !ids) return std::unexpected(std::move(ids.error()));
  return Chosen{std::move(*records), {names.begin(), names.end()}};
}

}  // namespace

// An empty list means no filter and returns before any read. On an error the trades are left
// untouched, since erasing comes last. A trade stored without an account counts under the default
// account's name, so it stays when that account is chosen.
Status KeepAccounts(Service& svc, std::vector<model::Trade>& trades, const std::vector<std::string>& names) {
  if (names.empty()) return {};
  auto chosen = choose(svc, names);
  if (!chosen) return std::unexpected(std::move(chosen.error()));
  std::erase_if(trades, [&](const model::Trade& t) { return !chosen->Keeps(chosen->records.TradeAccount(t.ID)); });
  return {};
}

Status KeepAccounts(Service& svc, std::vector<database::DividendRecord>& dividends,
                    const std::vector<std::string>& names) {
  if (names.empty()) return {};
  auto chosen = choose(svc, names);
  if (!chosen) return std::unexpected(std::move(chosen.error()));
  // Dividend ids are looked up in their own map, apart from the trade ids, with the same fallback
  // to the default account.
  std::erase_if(dividends, [&](const database::DividendRecord& d) {
    return !chosen->Keeps(chosen->records.DividendAccount(d.ID));
  });
  return {};
}

Status KeepAccounts(Service& svc, std::vector<model::CashEntry>& entries, const std::vector<std::string>& names) {
  if (names.empty()) return {};
  auto chosen = choose(svc, names);
  if (!chosen) return std::unexpected(std::move(chosen.error()));
  // A cash entry carries its account id, so its name comes straight from the account names, with
  // no fallback to the default account.
  std::erase_if(entries, [&](const model::CashEntry& e) { return !chosen->Keeps(chosen->records.names[e.AccountID]); });
  return {};
}

}  // namespace service
