#include "service/dataio.h"

#include <map>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "database/accounts.h"
#include "database/backup.h"
#include "database/company.h"
#include "database/dividends.h"
#include "database/splits.h"
#include "database/trades.h"
#include "service/currency_codes.h"
#include "service/import_holdings.h"
#include "platform/quote.h"

namespace service {

using platform::timetext::Time;

Result<ImportOutcome> ImportTrades(Service& svc, std::string_view text, bool dryRun, const std::string& account) {
  auto accounts = database::GetAccounts(svc.DB());
  if (!accounts) return platform::Fail("failed to read accounts: " + accounts.error().text);
  auto accountNamed = [&](std::string_view name) -> std::optional<model::Account> {
    for (const auto& a : *accounts) {
      if (a.Name == name) return a;
    }
    return std::nullopt;
  };
  model::Account fileAccount;
  for (const auto& a : *accounts) {
    if (a.Default) fileAccount = a;
  }
  if (!account.empty()) {
    auto chosen = accountNamed(account);
    if (!chosen) return platform::UnknownReference("account " + platform::Quote(account), "account");
    fileAccount = *chosen;
  }
  auto currency = LoadCurrencyLookup(svc.DB());
  if (!currency) return platform::Fail("failed to read currencies: " + currency.error().text);
  auto companies = database::GetAllCompanies(svc.DB());
  if (!companies) return platform::Fail("failed to read companies: " + companies.error().text);
  auto stored = database::GetTradeRecords(svc.DB());
  if (!stored) return platform::Fail("failed to read trades: " + stored.error().text);
  std::map<std::string, bool, std::less<>> symbols;
  for (const auto& c : *companies) symbols.emplace(c.Symbol, true);
  std::unordered_map<TradeIdentity, int64_t, TradeIdentityHash> twins;
  twins.reserve(stored->size());
  for (const auto& t : *stored) twins.emplace(IdentityOf(t), t.ID);  // the lowest id stays

  ImportContext ctx;
  ctx.now = Time::Now();
  ctx.currency = std::move(*currency);
  ctx.hasCompany = [&](std::string_view s) { return symbols.find(s) != symbols.end(); };
  ctx.storedTwin = [&](const model::Trade& t) -> std::optional<int64_t> {
    if (auto it = twins.find(IdentityOf(t)); it != twins.end()) return it->second;
    return std::nullopt;
  };

  ctx.account = accountNamed;
  ctx.fileAccount = fileAccount;

  ImportPlan plan = PlanTradeImport(text, ctx);
  if (plan.report.Errors.empty()) {
    auto splits = database::GetSplits(svc.DB());
    if (!splits) return platform::Fail("failed to read splits: " + splits.error().text);
    WarnAboutHoldings(*stored, *splits, plan);
  }
  ImportOutcome out;
  if (!plan.report.Errors.empty() || dryRun) {
    out.report = std::move(plan.report);
    return out;
  }

  std::vector<database::ImportRow> rows;
  std::vector<model::Split> splits;
  rows.reserve(plan.records.size());
  bool trades = false;
  for (auto& rec : plan.records) {
    if (rec.IsSplit) {
      splits.push_back(std::move(rec.Split));
    } else if (rec.IsCash) {
      rows.emplace_back(std::move(rec.Cash));
    } else if (rec.IsDividend) {
      rows.emplace_back(std::move(rec.Dividend));
    } else {
      rows.emplace_back(std::move(rec.Trade));
      trades = true;
    }
  }
  if (auto done = database::InsertImport(svc.DB(), rows, splits); !done) {
    return platform::Fail("failed to store the import: " + done.error().text);
  }
  plan.report.Imported = static_cast<int64_t>(rows.size() + splits.size());
  // One rebuild for the whole file; its outcome shows in the positions.
  if (trades || !splits.empty()) (void)svc.UpdatePositionByTradeList();
  out.report = std::move(plan.report);
  out.stored = true;
  return out;
}

Status BackupTo(Service& svc, const std::string& path) {
  if (auto done = database::BackupInto(svc.DB(), path); !done) {
    return platform::Fail("failed to back up the database: " + done.error().text);
  }
  return {};
}

}  // namespace service
