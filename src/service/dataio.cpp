/*
 * Imports a file of trades, dividends, cash entries and splits, and backs the database up to a
 * path. ImportTrades first reads what is stored and offers it to the planner as lookups in an
 * ImportContext. PlanTradeImport turns the text into records and a report, and only a plan without
 * errors is written, by one InsertImport call. The lookups refer to local variables of
 * ImportTrades, so the context must not be used after it returns.
 */
#include "service/dataio.h"

#include <map>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "database/accounts.h"
#include "database/backup.h"
#include "database/company.h"
#include "database/currency.h"
#include "database/dividends.h"
#include "database/splits.h"
#include "database/trades.h"
#include "platform/ascii.h"
#include "service/import_holdings.h"
#include "platform/quote.h"

namespace service {

using platform::timetext::Time;

Result<ImportOutcome> ImportTrades(Service& svc, std::string_view text, const ImportOptions& options) {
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
    // The default account serves until a name is given; with no default, fileAccount keeps its
    // initial values.
    if (a.Default) fileAccount = a;
  }
  // The query's account, else the one the mapping was saved with.
  const std::string& account = options.account.empty() ? options.mapping.account : options.account;
  if (!account.empty()) {
    auto chosen = accountNamed(account);
    if (!chosen) return platform::UnknownReference("account " + platform::Quote(account), "account");
    fileAccount = *chosen;
  }
  auto currencies = database::GetAllCurrencies(svc.DB());
  if (!currencies) return platform::Fail("failed to read currencies: " + currencies.error().text);
  auto companies = database::GetAllCompanies(svc.DB());
  if (!companies) return platform::Fail("failed to read companies: " + companies.error().text);
  auto stored = database::GetTradeRecords(svc.DB());
  if (!stored) return platform::Fail("failed to read trades: " + stored.error().text);
  auto dividends = database::GetDividendRecords(svc.DB());
  if (!dividends) return platform::Fail("failed to read dividends: " + dividends.error().text);
  std::map<std::string, std::string, std::less<>> codes, foldedCodes;
  for (const auto& c : *currencies) {
    codes.emplace(c.Code, c.Code);
    // The second map is tried only when the exact code fails. Where two codes differ in case
    // alone, the first one read keeps the folded key.
    foldedCodes.emplace(platform::ascii::ToLower(c.Code), c.Code);
  }
  // Only the keys matter; hasCompany never reads the bool.
  std::map<std::string, bool, std::less<>> symbols;
  for (const auto& c : *companies) symbols.emplace(c.Symbol, true);
  // Records are read by id, so each list of twins is lowest first.
  std::unordered_map<TradeIdentity, std::vector<int64_t>, TradeIdentityHash> twins;
  twins.reserve(stored->size() + dividends->size());
  for (const auto& t : *stored) twins[IdentityOf(t)].push_back(t.ID);
  for (const auto& d : *dividends) twins[IdentityOf(d.Dividend)].push_back(d.ID);

  ImportContext ctx;
  ctx.now = Time::Now();
  ctx.currency = [&](std::string_view code) -> std::optional<std::string> {
    if (auto it = codes.find(code); it != codes.end()) return it->second;
    if (auto it = foldedCodes.find(platform::ascii::ToLower(code)); it != foldedCodes.end()) return it->second;
    return std::nullopt;
  };
  ctx.hasCompany = [&](std::string_view s) { return symbols.find(s) != symbols.end(); };
  // nth counts from 0 among stored records of equal identity: with IDs 4 and 9, nth 0 gives 4, nth
  // 1 gives 9 and nth 2 gives nothing. Equal rows in a file can thus be paired with different
  // stored records.
  ctx.storedTwin = [&](const TradeIdentity& id, size_t nth) -> std::optional<int64_t> {
    if (twins.empty()) return std::nullopt;
    if (auto it = twins.find(id); it != twins.end() && nth < it->second.size()) return it->second[nth];
    return std::nullopt;
  };
  ctx.keepDuplicates = options.keepDuplicates;
  ctx.mapping = options.mapping;

  ctx.account = accountNamed;
  ctx.fileAccount = fileAccount;

  ImportPlan plan = PlanTradeImport(text, ctx);
  // Done before the dry run returns, so a trial import checks the holdings too.
  if (plan.report.Errors.empty()) {
    auto splits = database::GetSplits(svc.DB());
    if (!splits) return platform::Fail("failed to read splits: " + splits.error().text);
    WarnAboutHoldings(*stored, *splits, plan);
  }
  ImportOutcome out;
  // A single error keeps the whole file from being stored. The flag given to ImportSummary is true
  // here only when the plan was clean, no dry run was asked for and there was simply nothing to
  // store.
  if (!plan.report.Errors.empty() || options.dryRun || plan.records.empty()) {
    plan.report.Summary = ImportSummary(plan.report, plan.report.Errors.empty() && !options.dryRun);
    out.report = std::move(plan.report);
    return out;
  }

  std::vector<database::ImportRow> rows;
  std::vector<model::Split> splits;
  rows.reserve(plan.records.size());
  bool trades = false;
  // Each record's content is moved out, so plan.records is spent after this loop; the report is
  // separate and still whole. What is no split, cash entry or dividend is taken as a trade.
  for (auto& rec : plan.records) {
    if (rec.IsSplit()) {
      splits.push_back(std::move(rec.Split()));
    } else if (rec.IsCash()) {
      rows.emplace_back(std::move(rec.Cash()));
    } else if (rec.IsDividend()) {
      rows.emplace_back(std::move(rec.Dividend()));
    } else {
      rows.emplace_back(std::move(rec.Trade()));
      // Noted because cash entries and dividends alone don't call for a rebuild of the positions.
      trades = true;
    }
  }
  if (auto done = database::InsertImport(svc.DB(), rows, splits); !done) {
    return platform::Fail("failed to store the import: " + done.error().text);
  }
  // Set before the summary is made, since ImportSummary reads the report. Splits count as well: 5
  // rows and 1 split give 6.
  plan.report.Imported = static_cast<int64_t>(rows.size() + splits.size());
  plan.report.Summary = ImportSummary(plan.report, true);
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
