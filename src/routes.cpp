#include "routes.h"

#include <cstdlib>
#include <string>

#include "platform/log/log.h"
#include "service/service.h"
#include "website/pages.h"

namespace app {

void RegisterRoutes(platform::http::Router& router, std::shared_ptr<database::DB> db) {
  auto svc = service::New(std::move(db));
  const std::pair<const char*, platform::http::Handler> routes[] = {
      {"/", website::Getsite()},
      {"/styles/main", website::GetstylesheetMain()},
      {"/styles/login", website::GetstylesheetLogin()},
      {"/styles/admin", website::GetstylesheetAdmin()},
      {"/login", website::GetAdminLogin()},
  };
  for (const auto& [pattern, handler] : routes) {
    // The table is fixed, so a conflict is a programming error caught at start-up.
    if (auto st = router.Handle(pattern, handler); !st) {
      platform::logging::Fatal("Failed to register routes:" + st.error().text);
    }
  }
}

}  // namespace app
