// Whole raw requests, framed as the server frames them, through the front
// layer and the real route table over a temporary database. Every request
// that parses gets a reply with a real status and the CORS headers.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "app/cors.h"
#include "database/pool.h"
#include "database/schema.h"
#include "platform/http/router.h"
#include "platform/http/request_reader.h"
#include "app/routes.h"
#include "service/service.h"
#include "website/pages.h"

namespace {

namespace fs = std::filesystem;
namespace http = platform::http;

constexpr std::string_view kOrigin = "http://localhost:8081";

// One database and route table. Replaced now and then, so that stored
// trades do not pile up and slow every later run.
class App {
 public:
  App() {
    const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string dir = (base / "http_fuzz_XXXXXX").string();
    FUZZ_CHECK(mkdtemp(dir.data()) != nullptr);
    dir_ = dir;
    auto db = database::DB::Open(database::Options{.path = (dir_ / "app.db").string()});
    FUZZ_CHECK(db.has_value());
    db_ = *db;
    database::InitDB(*db_);
    app::RegisterRoutes(router_, db_);
    handler_ = app::corsMiddleware(
        [this](const http::Request& r, http::Response& w) { router_.Serve(r, w); },
        std::string(kOrigin));
  }
  ~App() {
    db_->Close();
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  void Serve(const http::Request& r, http::Response& w) const { handler_(r, w); }

 private:
  fs::path dir_;
  std::shared_ptr<database::DB> db_;
  http::Router router_;
  http::Handler handler_;
};

std::unique_ptr<App> app_;
size_t runs_ = 0;

}  // namespace

// The server writes a log line per request: unless the caller chose
// otherwise, let libFuzzer close our stdout and stderr (its own reports
// and the sanitizers' still reach the terminal).
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static std::vector<char*> args(*argv, *argv + *argc);
  static char quiet[] = "-close_fd_mask=3";
  bool chosen = false;
  for (char* a : args) chosen |= std::strncmp(a, "-close_fd_mask=", 15) == 0;
  if (!chosen) {
    args.insert(args.begin() + 1, quiet);
    *argc = static_cast<int>(args.size());
    args.push_back(nullptr);
    *argv = args.data();
  }
  setenv("username", "owner", 1);
  setenv("password", "s3cret-pass", 1);
  setenv("AUTH_TOTP_SECRET", "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ", 1);
  service::MarkStartTime();
  website::FillOwner("Portfolio Owner", "owner@example.com");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (runs_++ % 1000 == 0) {
    app_.reset();
    app_ = std::make_unique<App>();
  }
  auto req = http::ParseRequest(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!req) return 0;
  http::Response w;
  app_->Serve(*req, w);
  FUZZ_CHECK(w.status == 0 || (w.status >= 100 && w.status <= 599));
  FUZZ_CHECK(w.headers.Get("Access-Control-Allow-Origin") == kOrigin);
  if (req->method == "OPTIONS") FUZZ_CHECK(w.status == 204 && w.body.empty());
  return 0;
}
