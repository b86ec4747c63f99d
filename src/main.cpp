// Start-up: options, database, configuration, schema, routes, serving.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/backup_command.h"
#include "app/cors.h"
#include "app/front_security.h"
#include "app/security.h"
#include "database/pool.h"
#include "database/migrate.h"
#include "database/schema.h"
#include "app/envcheck.h"
#include "platform/dotenv/dotenv.h"
#include "platform/flags/flags.h"
#include "platform/http/router.h"
#include "platform/http/server.h"
#include "platform/log/log.h"
#include "app/routes.h"
#include "platform/quote.h"
#include "service/feed_settings.h"
#include "service/service.h"
#include "service/valuation_settings.h"
#include "website/number_locale.h"
#include "website/pages.h"

namespace {

// An empty variable counts as unset: NAME= in the environment gives the fallback just as no NAME
// does. The value is copied into a string at once, so later changes to the environment do not
// reach it.
std::string setting(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? std::string(value) : std::string(fallback);
}

// A whole number of seconds from the environment; anything but a positive
// number keeps the fallback. Lets tests shorten the server's timeouts.
std::chrono::seconds secondsSetting(const char* name, std::chrono::seconds fallback) {
  const std::string text = setting(name, "");
  // At most six digits get through, so stoi sees 999999 at the largest and cannot overflow or
  // throw. A sign, a space or a unit also keeps the fallback: "-5" and "5s" both do.
  if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos) {
    return fallback;
  }
  const int n = std::stoi(text);
  // Zero passes the digit check above, so "0" and "000" are turned down here.
  return n > 0 ? std::chrono::seconds(n) : fallback;
}

// A positive count from the environment, else the fallback; lets tests try
// the connection and body bounds without thousands of sockets.
uint64_t countSetting(const char* name, uint64_t fallback) {
  const std::string text = setting(name, "");
  // Twelve digits stay far below the uint64_t limit, so stoull cannot throw for range.
  if (text.empty() || text.size() > 12 || text.find_first_not_of("0123456789") != std::string::npos) {
    return fallback;
  }
  const uint64_t n = std::stoull(text);
  return n > 0 ? n : fallback;
}

// The -threads value: 0 when not given, else a count from 1 to 1024.
std::optional<int> threadsOption(const std::string& text) {
  // Zero stands for "not given" and nullopt for "invalid", so a typed "0" must not come back as 0:
  // it fails the range check below. Four characters are enough for 1024; "0008" reads as 8, while
  // "00008" is refused for its length.
  if (text.empty()) return 0;
  if (text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  const int n = std::stoi(text);
  if (n < 1 || n > 1024) return std::nullopt;
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  service::MarkStartTime();
  // A client that goes away must not end the process through a broken pipe.
  std::signal(SIGPIPE, SIG_IGN);
  namespace logging = platform::logging;

  platform::flags::FlagSet flags(argc > 0 ? argv[0] : "portfolio");
  flags.String("port", "8080", "Port to listen on");
  flags.String("host", "", "Host/IP to listen on (default: all interfaces)");
  flags.String("threads", "", "CPUs to size the event loops and handler pool for (default: the usable CPUs)");
  flags.UnlistedString("backup", "");
  // The program name is skipped only when there is one; with argc 0 both ends of the range are
  // argv and the list is empty.
  if (auto parsed = flags.Parse(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
      !parsed) {
    const std::string& text = parsed.error().stderrText;
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
    return parsed.error().code;
  }
  // -backup PATH copies the database and exits; nothing is served.
  if (const std::string& backup = flags.Get("backup"); !backup.empty()) {
    // Runs before .env is loaded and before the pool below is opened, so the backup depends on
    // neither. The path has to stay the same as the one given to DB::Open.
    return app::RunBackup("./app.db", backup);
  }
  // With no -host this is just a colon and the port, ":8080" by default.
  const std::string address = flags.Get("host") + ":" + flags.Get("port");
  const auto threads = threadsOption(flags.Get("threads"));
  // Checked before the database is opened, so a mistyped flag ends with status 2 and the usage
  // text.
  if (!threads) {
    const std::string text = "invalid value \"" + flags.Get("threads") +
                             "\" for flag -threads: want a whole number from 1 to 1024\n" + flags.Usage();
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
    return 2;
  }

  auto db = database::DB::Open(database::Options{.path = "./app.db", .foreignKeys = true});
  // The code below dereferences db, and later the parsed settings, without testing them again, so
  // it relies on Fatal not returning.
  if (!db) logging::Fatal("Failed to open database:" + db.error().text);
  // Takes one connection only to prove that it can be had; conn goes out of scope with this if
  // statement, before the schema work starts.
  if (auto conn = (*db)->Acquire(); !conn) {
    logging::Fatal("Failed to connect to database:" + conn.error().text);
  }
  // Has to come before the environment is checked and before the first setting() call, or values
  // from the file would be missed and the fallbacks used.
  if (!platform::dotenv::Load(".env")) logging::Fatal("Error loading .env file");
  if (auto st = app::EnvCheck(); !st) logging::Fatal("Env vars not found:" + st.error().text);
  auto security = app::LoadSecuritySettings();
  if (!security) logging::Fatal("Invalid setting: " + security.error().text);
  const std::string method = setting("COST_METHOD", "average");
  const auto costMethod = service::ParseCostMethod(method);
  if (!costMethod) {
    logging::Fatal("Invalid COST_METHOD:" + platform::Quote(method) + " is not \"average\" or \"fifo\"");
  }
  // Read once and handed to both the valuation and the feed settings, so the two cannot differ.
  const std::string benchmark = setting("BENCHMARK", "");
  // Must be set before Migrate, which is given the base currency read back from these settings.
  service::SetValuationSettings({setting("BASE_CURRENCY", "USD"), *costMethod, benchmark});
  const std::string fetchAt = setting("FETCH_AT", "22:00");
  const auto fetchMinutes = service::ParseFetchAt(fetchAt);
  if (!fetchMinutes) logging::Fatal("Invalid FETCH_AT:" + platform::Quote(fetchAt) + " is not a time HH:MM (UTC)");
  service::SetFeedSettings({setting("QUOTES_URL", ""), setting("RATES_URL", ""), setting("FETCH_CA_FILE", ""),
                            *fetchMinutes, benchmark});
  const std::string numberLocale = setting("NUMBER_LOCALE", "en");
  const auto locale = website::ParseNumberLocale(numberLocale);
  if (!locale) {
    logging::Fatal("Invalid NUMBER_LOCALE:" + platform::Quote(numberLocale) + " is not \"en\", \"de\" or \"fr\"");
  }
  website::SetNumberLocale(*locale);
  database::InitDB(**db);
  if (auto migrated = database::Migrate(**db, service::GetValuationSettings().baseCurrency); !migrated) {
    logging::Fatal("Failed to migrate database:" + migrated.error().text);
  }
  logging::Stdout("Connected to SQLite database");

  // Owner and number locale are both set before the pages are fetched for FrontSecurity below.
  website::FillOwner(setting("OWNER_NAME", "Portfolio Owner"),
                     setting("OWNER_EMAIL", "owner@example.com"));
  platform::http::Router router;
  app::RegisterRoutes(router, *db);
  // Warnings are only logged; settings that are invalid have already ended the start above.
  for (const auto& line : app::SecurityWarnings(*security)) logging::Log(line);
  logging::Stdout("Server running on :8080");

  platform::http::ServerOptions options;
  options.address = address;
  // Without -threads the value passed is 0, which leaves the size to the plan.
  const auto plan = platform::http::PlanThreads(*threads);
  options.threads = plan.loops;
  options.poolThreads = plan.pool;
  // Each option's own default is passed as the fallback, so an unset or unusable variable leaves
  // it as it was: "30" gives 30 seconds, "0" or "abc" changes nothing.
  options.headTimeout = secondsSetting("PORTFOLIO_HEAD_TIMEOUT", options.headTimeout);
  options.readTimeout = secondsSetting("PORTFOLIO_READ_TIMEOUT", options.readTimeout);
  options.idleTimeout = secondsSetting("PORTFOLIO_IDLE_TIMEOUT", options.idleTimeout);
  options.connections = countSetting("PORTFOLIO_MAX_CONNECTIONS", options.connections);
  options.trustedProxies = security->trustedProxies;
  options.bodyBytesInFlight = countSetting("PORTFOLIO_MAX_BODY_BYTES", options.bodyBytesInFlight);
  auto front = std::make_shared<app::FrontSecurity>(
      std::vector<std::string_view>{website::indexHTML(), website::loginxHTML(), website::adminHTML()},
      security->allowedHosts);
  // The handler holds the router by reference, so the router must live as long as requests are
  // served; it does, as a local of main declared before Serve is called.
  auto handler = app::corsMiddleware(
      [&router](const platform::http::Request& r, platform::http::Response& w) { router.Serve(r, w); },
      security->corsOrigin, std::move(front));
  logging::Log("Serving with " + platform::http::DescribeThreads(plan));
  // The callback logs the address the server hands back, not the one asked for in options.
  auto served = platform::http::Serve(options, std::move(handler), [](const std::string& bound) {
    logging::Log("Listening on " + bound);
  });
  // Serving returns only when the listener fails.
  logging::Fatal("Failed to start server:" + served.error().text);
}
