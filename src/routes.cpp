#include "routes.h"

#include <cstdlib>
#include <string>

#include "platform/log/log.h"
#include "service/service.h"
#include "website/pages.h"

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
  // In registration order. Handlers built by the service go through keep().
  const std::pair<const char*, platform::http::Handler> routes[] = {
      {"/", website::Getsite()},
      {"/styles/main", website::GetstylesheetMain()},
      {"/styles/login", website::GetstylesheetLogin()},
      {"/styles/admin", website::GetstylesheetAdmin()},
      // 5: "/admin" behind the session guard
      {"/login", website::GetAdminLogin()},
      // 7: "POST /auth/login"
      // 8-13: the six fragments
      // 14: "/health"
      // 15-17: trades and positions
      {"POST /company/add", keep(svc, svc->AddCompanyHandler())},
      {"GET /company/list", keep(svc, svc->GetCompaniesHandler())},
      // 20: "GET /company/revenue/categories"
      {"GET /currency/list", keep(svc, svc->GetCurrenciesHandler())},
      {"POST /currency/add", keep(svc, svc->AddCurrencyHandler())},
      // 23-24: revenue entries
  };
  for (const auto& [pattern, handler] : routes) {
    // The table is fixed, so a conflict is a programming error caught at start-up.
    if (auto st = router.Handle(pattern, handler); !st) {
      platform::logging::Fatal("Failed to register routes:" + st.error().text);
    }
  }
}

}  // namespace app
