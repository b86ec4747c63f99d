/*
 * Asks the service for a fresh health report on each request and replies with it as JSON, the
 * report's overall status text deciding the HTTP status.
 */
#include "api/health_handler.h"

#include <optional>

#include "platform/http/json_reply.h"
#include "service/health.h"

namespace api {

using platform::json::Value;

Value HealthValue(const service::HealthReport& report) {
  // The reply's keys are matched to the report's fields by hand, so a field added to HealthReport
  // shows up only once it is listed here.
  return Value::Map{
      {"database", Value::Map{
                       {"idle", report.database.idle},
                       {"in_use", report.database.inUse},
                       {"latency", report.database.latency},
                       {"open_connections", report.database.openConnections},
                       {"status", report.database.status},
                   }},
      {"memory", Value::Map{
                     {"alloc_mb", report.memory.allocMb},
                     {"num_gc", report.memory.numGc},
                     {"sys_mb", report.memory.sysMb},
                 }},
      {"status", report.status},
      {"tasks", report.tasks},
      {"toolchain_version", report.toolchainVersion},
      {"uptime", report.uptime},
  };
}


platform::http::Handler HealthHandler(std::shared_ptr<service::Service> svc) {
  return [svc](const platform::http::Request&, platform::http::Response& w) {
    w.headers.Set("Content-Type", "application/json");
    const service::HealthReport report = svc->CheckHealth();
    // Stays empty for "ok", leaving WriteJSON to its default status. Any other text gives 503, and
    // the full report is still sent as the body.
    std::optional<int> status;
    if (report.status != "ok") status = 503;
    // The report holds no value that cannot be encoded; were it to, the
    // reply would go out with its status and an empty body.
    (void)platform::http::WriteJSON(w, status, HealthValue(report));
  };
}

}  // namespace api
