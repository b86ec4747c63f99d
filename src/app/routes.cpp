#include "app/routes.h"

#include <cstdlib>
#include <string>

#include "app/guard.h"
#include "app/security.h"
#include "middleware/session.h"
#include "platform/log/log.h"
#include "service/company_details_handlers.h"
#include "service/dataio.h"
#include "service/market_feed_handlers.h"
#include "service/market_files.h"
#include "service/performance_handler.h"
#include "service/service.h"
#include "service/valuation_handlers.h"
#include "website/chart_fragments.h"
#include "website/fragments.h"
#include "website/login.h"
#include "website/logout.h"
#include "website/pages.h"
#include "website/valuation_fragment.h"

namespace app {

namespace {

// Handlers built by the service refer to it; each route keeps it alive.
platform::http::Handler keep(const std::shared_ptr<service::Service>& svc,
                             platform::http::Handler handler) {
  return [svc, handler = std::move(handler)](const platform::http::Request& r,
                                             platform::http::Response& w) { handler(r, w); };
}

}  // namespace

void RegisterRoutes(platform::http::Router& router, std::shared_ptr<database::DB> db) {
  auto svc = service::New(std::move(db));
  // Start-up has checked the settings; a table built without them is open.
  const SecuritySettings security = LoadSecuritySettings().value_or(SecuritySettings{});
  // The market data feed runs on its own thread from here on when a source is set.
  auto feed = std::make_shared<service::MarketFeed>(svc, service::GetFeedSettings());
  feed->Start();
  // In registration order. Handlers built by the service go through keep().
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
      {"/health", keep(svc, svc->HealthHandler())},
      {"POST /trade/add", keep(svc, svc->AddTradeHandler())},
      {"GET /trade/list", keep(svc, svc->GetTradeListHandler())},
      {"GET /positions/list", keep(svc, svc->GetPositionListHandler())},
      {"POST /company/add", keep(svc, svc->AddCompanyHandler())},
      {"GET /company/list", keep(svc, svc->GetCompaniesHandler())},
      {"GET /company/revenue/categories", keep(svc, svc->GetCompanyRevenueCategories())},
      {"GET /currency/list", keep(svc, svc->GetCurrenciesHandler())},
      {"POST /currency/add", keep(svc, svc->AddCurrencyHandler())},
      {"POST /add/revenue/entry", keep(svc, svc->AddRevenueEntryHandler())},
      {"POST /api/v1/revenue/add", keep(svc, svc->AddRevenueEntryHandler())},
      {"POST /import/trades", service::ImportTradesHandler(svc)},
      {"GET /export/trades.csv", service::ExportTradesHandler(svc)},
      {"GET /export/dividends.csv", service::ExportDividendsHandler(svc)},
      {"GET /trade/records", service::TradeRecordsHandler(svc)},
      {"GET /dividend/records", service::DividendRecordsHandler(svc)},
      {"PUT /trade/{id}", service::UpdateTradeHandler(svc)},
      {"DELETE /trade/{id}", service::DeleteTradeHandler(svc)},
      {"PUT /dividend/{id}", service::UpdateDividendHandler(svc)},
      {"DELETE /dividend/{id}", service::DeleteDividendHandler(svc)},
      {"GET /admin/backup", middleware::RequireSession(service::BackupHandler(svc))},
      {"POST /auth/logout", website::LogoutHandler()},
      {"POST /price/add", service::AddPriceHandler(svc)},
      {"GET /price/list", service::GetPriceListHandler(svc)},
      {"POST /rate/add", service::AddRateHandler(svc)},
      {"GET /rate/list", service::GetRateListHandler(svc)},
      {"GET /dividend/list", service::GetDividendListHandler(svc)},
      {"GET /portfolio/summary", service::PortfolioSummaryHandler(svc)},
      {"GET /portfolio/realized", service::PortfolioRealizedHandler(svc)},
      {"GET /portfolio/performance", service::PortfolioPerformanceHandler(svc)},
      {"/performance/fragment", website::PerformanceFragment(svc)},
      {"/allocation/fragment", website::AllocationFragment(svc)},
      {"/styles/charts", website::GetstylesheetCharts()},
      {"POST /import/prices", service::ImportPricesHandler(svc)},
      {"POST /import/rates", service::ImportRatesHandler(svc)},
      {"GET /export/prices.csv", service::ExportPricesHandler(svc)},
      {"GET /export/rates.csv", service::ExportRatesHandler(svc)},
      {"PUT /company/{symbol}/details", service::PutCompanyDetailsHandler(svc)},
      {"GET /company/details", service::GetCompanyDetailsHandler(svc)},
      {"POST /market/refresh", service::MarketRefreshHandler(feed)},
      {"GET /market/status", service::MarketStatusHandler(feed)},
      {"GET /price/latest", service::LatestPricesHandler(svc)},
  };
  for (const auto& [pattern, handler] : routes) {
    // The table is fixed, so a conflict is a programming error caught at start-up.
    // Every route gets the access rules of its kind (app/guard.h).
    if (auto st = router.Handle(pattern, GuardRoute(pattern, handler, security)); !st) {
      platform::logging::Fatal("Failed to register routes:" + st.error().text);
    }
  }
}

}  // namespace app
