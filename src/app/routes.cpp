/*
 * Wires the program's HTTP surface in one pass: it builds the service over the database, starts
 * the market data feed, lays out a fixed table of patterns and handlers, and gives each row to the
 * router. The handlers that work on stored data share one service, while the two market routes
 * share the feed, which is itself built on that service. What the router stores is not the table's
 * handler but the result of GuardRoute for it, so the access rules are applied in one place. The
 * service has to exist before the feed, and both before the table, because the rows capture them.
 */
#include "app/routes.h"

#include <cstdlib>
#include <string>

#include "api/account_handlers.h"
#include "api/cash_handlers.h"
#include "api/company_details_handlers.h"
#include "api/company_handlers.h"
#include "api/dataio_handlers.h"
#include "api/health_handler.h"
#include "api/allocation_handler.h"
#include "api/dividend_calendar_handler.h"
#include "api/market_feed_handlers.h"
#include "api/market_file_handlers.h"
#include "api/import_profile_handlers.h"
#include "api/performance_handler.h"
#include "api/year_report_handlers.h"
#include "api/revenue_handlers.h"
#include "api/split_handlers.h"
#include "api/trade_handlers.h"
#include "api/valuation_handlers.h"
#include "app/guard.h"
#include "app/security.h"
#include "middleware/session.h"
#include "platform/log/log.h"
#include "service/feed_settings.h"
#include "service/market_feed.h"
#include "service/service.h"
#include "website/accounts_fragment.h"
#include "website/chart_fragments.h"
#include "website/income_chart.h"
#include "website/fragments.h"
#include "website/login.h"
#include "website/logout.h"
#include "website/pages.h"
#include "website/valuation_fragment.h"

namespace app {

// Meant to run once per router during start-up: a second call on the same router would offer the
// same patterns again, and it would also build a second service and start a second feed. The
// caller gives up its `db` pointer by value, and the router is only borrowed for the call. Nothing
// is returned, since a failed registration ends in the fatal log below instead of an error value.
void RegisterRoutes(platform::http::Router& router, std::shared_ptr<database::DB> db) {
  // Moving hands this function's share of the pool to the service, so `db` is empty from here on
  // and must not be used further down. Whatever needs the database later in this function has to
  // go through `svc`.
  auto svc = service::New(std::move(db));
  // Start-up has checked the settings; a table built without them is open.
  const SecuritySettings security = LoadSecuritySettings().value_or(SecuritySettings{});
  // The market data feed runs on its own thread from here on when a source is set.
  auto feed = std::make_shared<service::MarketFeed>(svc, service::GetFeedSettings());
  // The feed is started before the table is built, so it may already be at work while routes are
  // still being registered. The local pointer ends with this function, so afterwards the feed
  // lives only as long as something else holds a share of it; the refresh and status rows are the
  // ones that receive it.
  feed->Start();
  // In registration order; every handler keeps the service alive.
  const std::pair<const char*, platform::http::Handler> routes[] = {
      {"/", website::Getsite()},
      {"/styles/main", website::GetstylesheetMain()},
      {"/styles/login", website::GetstylesheetLogin()},
      {"/styles/admin", website::GetstylesheetAdmin()},
      {"/admin", middleware::RequireSession(website::GetAdmin())},
      {"/login", website::GetAdminLogin()},
      {"POST /auth/login", website::LoginHandler()},
      {"/health/fragment", website::HealthFragment(svc)},
      {"/positions/fragment", website::PositionsFragment(svc)},
      {"/company/fragment", website::CompanyFragment(svc)},
      {"/summary/fragment", website::SummaryFragment(svc)},
      {"/trade/fragment", website::TradeFragment(svc)},
      {"/trade/count", website::TradeCount(svc)},
      {"/valuation/fragment", website::ValuationFragment(svc)},
      {"/health", api::HealthHandler(svc)},
      {"POST /trade/add", api::AddTradeHandler(svc)},
      {"GET /trade/list", api::GetTradeListHandler(svc)},
      {"GET /positions/list", api::GetPositionListHandler(svc)},
      {"GET /positions/held", api::GetHeldHandler(svc)},
      {"POST /company/add", api::AddCompanyHandler(svc)},
      {"GET /company/list", api::GetCompaniesHandler(svc)},
      {"GET /company/revenue/categories", api::GetCompanyRevenueCategories(svc)},
      {"GET /currency/list", api::GetCurrenciesHandler(svc)},
      {"POST /currency/add", api::AddCurrencyHandler(svc)},
      {"POST /add/revenue/entry", api::AddRevenueEntryHandler(svc)},
      {"POST /api/v1/revenue/add", api::AddRevenueEntryHandler(svc)},
      {"POST /import/trades", api::ImportTradesHandler(svc)},
      {"GET /export/trades.csv", api::ExportTradesHandler(svc)},
      {"GET /export/dividends.csv", api::ExportDividendsHandler(svc)},
      {"GET /export/cash.csv", api::ExportCashHandler(svc)},
      {"GET /trade/records", api::TradeRecordsHandler(svc)},
      {"GET /dividend/records", api::DividendRecordsHandler(svc)},
      {"PUT /trade/{id}", api::UpdateTradeHandler(svc)},
      {"DELETE /trade/{id}", api::DeleteTradeHandler(svc)},
      {"PUT /dividend/{id}", api::UpdateDividendHandler(svc)},
      {"DELETE /dividend/{id}", api::DeleteDividendHandler(svc)},
      {"GET /admin/backup", middleware::RequireSession(api::BackupHandler(svc))},
      {"POST /auth/logout", website::LogoutHandler()},
      {"POST /price/add", api::AddPriceHandler(svc)},
      {"GET /price/list", api::GetPriceListHandler(svc)},
      {"POST /rate/add", api::AddRateHandler(svc)},
      {"GET /rate/list", api::GetRateListHandler(svc)},
      {"GET /dividend/list", api::GetDividendListHandler(svc)},
      {"GET /portfolio/summary", api::PortfolioSummaryHandler(svc)},
      {"GET /portfolio/realized", api::PortfolioRealizedHandler(svc)},
      {"GET /portfolio/performance", api::PortfolioPerformanceHandler(svc)},
      {"GET /report/year", api::YearReportHandler(svc)},
      {"GET /report/year.csv", api::YearReportCsvHandler(svc)},
      {"GET /dividend/calendar", api::DividendCalendarHandler(svc)},
      {"GET /portfolio/allocation", api::PortfolioAllocationHandler(svc)},
      {"/performance/fragment", website::PerformanceFragment(svc)},
      {"/accounts/fragment", website::AccountsFragment(svc)},
      {"POST /account/add", api::AddAccountHandler(svc)},
      {"GET /account/list", api::GetAccountListHandler(svc)},
      {"GET /account/records", api::AccountRecordsHandler(svc)},
      {"PUT /account/{id}", api::UpdateAccountHandler(svc)},
      {"DELETE /account/{id}", api::DeleteAccountHandler(svc)},
      {"POST /cash/add", api::AddCashHandler(svc)},
      {"GET /cash/list", api::GetCashListHandler(svc)},
      {"PUT /cash/{id}", api::UpdateCashHandler(svc)},
      {"DELETE /cash/{id}", api::DeleteCashHandler(svc)},
      {"/allocation/fragment", website::AllocationFragment(svc)},
      {"/dividend/calendar/fragment", website::IncomeFragment(svc)},
      {"/styles/charts", website::GetstylesheetCharts()},
      {"POST /split/add", api::AddSplitHandler(svc)},
      {"GET /split/list", api::GetSplitListHandler(svc)},
      {"DELETE /split/{id}", api::DeleteSplitHandler(svc)},
      {"GET /export/splits.csv", api::ExportSplitsHandler(svc)},
      {"/scripts/dashboard.js", website::GetScriptDashboard()},
      {"/admin/scripts/{name}", middleware::RequireSession(website::GetAdminScript())},
      {"POST /import/prices", api::ImportPricesHandler(svc)},
      {"POST /import/rates", api::ImportRatesHandler(svc)},
      {"GET /export/prices.csv", api::ExportPricesHandler(svc)},
      {"GET /export/rates.csv", api::ExportRatesHandler(svc)},
      {"PUT /company/{symbol}/details", api::PutCompanyDetailsHandler(svc)},
      {"GET /company/details", api::GetCompanyDetailsHandler(svc)},
      {"POST /market/refresh", api::MarketRefreshHandler(feed)},
      {"GET /market/status", api::MarketStatusHandler(feed)},
      {"GET /price/latest", api::LatestPricesHandler(svc)},
      {"POST /import/profiles", api::AddImportProfileHandler(svc)},
      {"GET /import/profiles", api::ImportProfilesHandler(svc)},
      {"DELETE /import/profiles/{id}", api::DeleteImportProfileHandler(svc)},
  };
  // Each row passes through GuardRoute exactly once, whatever its handler is. For "POST
  // /trade/add" that is the only wrapper put on here, while "/admin", "GET /admin/backup" and
  // "/admin/scripts/{name}" were already wrapped in RequireSession in the table, so GuardRoute
  // receives the session check as part of the handler. The pattern goes to GuardRoute as well as
  // to the router, so changing a method or path in the table can also change which access rules
  // the route gets. The table is const, so its handlers are read and not moved out.
  for (const auto& [pattern, handler] : routes) {
    // The table is fixed, so a conflict is a programming error caught at start-up.
    // Every route gets the access rules of its kind (app/guard.h).
    if (auto st = router.Handle(pattern, GuardRoute(pattern, handler, security)); !st) {
      // The message holds the router's own error text, and the pattern of the failing row is not
      // added here. Adding a row whose pattern repeats an existing one, such as a second "GET
      // /trade/list", is the kind of mistake that ends up at this line.
      platform::logging::Fatal("Failed to register routes:" + st.error().text);
    }
  }
}

}  // namespace app
