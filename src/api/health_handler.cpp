#include "api/health_handler.h"

#include <optional>

#include "platform/http/json_reply.h"
#include "service/health.h"

namespace api {

platform::http::Handler HealthHandler(std::shared_ptr<service::Service> svc) {
  return [svc](const platform::http::Request&, platform::http::Response& w) {
    w.headers.Set("Content-Type", "application/json");
    const service::HealthReport report = svc->CheckHealth();
    std::optional<int> status;
    if (report.status != "ok") status = 503;
    // The report holds no value that cannot be encoded; were it to, the
    // reply would go out with its status and an empty body.
    (void)platform::http::WriteJSON(w, status, service::HealthValue(report));
  };
}

}  // namespace api
