// The health report as JSON: key order and the reply of the handler.
#include "api/health_handler.h"

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "platform/http/message.h"
#include "platform/json/writer.h"
#include "service/health.h"
#include "service/service.h"
#include "temp_db.h"

namespace {

// Encodes a hand-filled report to pin the exact bytes, then calls the handler on a temporary
// database and matches its replies against patterns, since latency, memory and uptime vary from
// run to run. The fixture sets up the database before it builds the service and drops the service
// first on the way down. The handler test needs its healthy case first, because the damage done to
// the file by the second case is not undone in between.
TEST(HealthValue, KeysInByteOrderAtEveryLevel) {
  service::HealthReport r;
  r.status = "degraded";
  r.uptime = "1m30s";
  r.database = {"error: a<b", "", 2, 1, 1};
  // bToMb divides by 1048576: 1000000 bytes give 0.95367431640625 and 1572864 give 1.5, both exact
  // in a double, so the expected text needs no tolerance.
  r.memory = {service::bToMb(1000000), service::bToMb(1572864), 0};
  r.toolchainVersion = "g++ x";
  r.tasks = 3;
  auto text = platform::json::Encode(api::HealthValue(r));
  ASSERT_TRUE(text.has_value()) << text.error().text;
  EXPECT_EQ(*text,
            "{\"database\":{\"idle\":1,\"in_use\":1,\"latency\":\"\",\"open_connections\":2,"
            "\"status\":\"error: a\\u003cb\"},"
            "\"memory\":{\"alloc_mb\":0.95367431640625,\"num_gc\":0,\"sys_mb\":1.5},"
            "\"status\":\"degraded\",\"tasks\":3,\"toolchain_version\":\"g++ x\","
            "\"uptime\":\"1m30s\"}\n");
}

// A fresh database file with the schema, and a service over it.
class HealthHandlerTest : public dbtest::TempDB {
 protected:
  void SetUp() override {
    TempDB::SetUp();
    svc_ = service::New(db_);
  }

  void TearDown() override {
    // The service was built on db_, so the fixture lets go of it before the base class takes the
    // database down.
    svc_.reset();
    TempDB::TearDown();
  }

  std::shared_ptr<service::Service> svc_;
};

TEST_F(HealthHandlerTest, HandlerReply) {
  struct Case {
    const char* name;
    bool broken;
    int wantStatus;
    std::string wantPattern;
  };
  const std::string memory =
      R"("memory":\{"alloc_mb":[0-9.e+-]+,"num_gc":0,"sys_mb":[0-9.e+-]+\},)";
  const std::string tail = R"("tasks":[1-9][0-9]*,"toolchain_version":"[^"]+","uptime":"[^"]+"\}
)";
  const std::vector<Case> cases = {
      {"healthy", false, 200,
       R"(\{"database":\{"idle":[1-9][0-9]*,"in_use":0,"latency":"[^"]+",)"
       R"("open_connections":[1-9][0-9]*,"status":"ok"\},)" +
           memory + R"("status":"ok",)" + tail},
      {"unusable file", true, 503,
       R"(\{"database":\{"idle":[0-9]+,"in_use":0,"latency":"",)"
       R"("open_connections":[0-9]+,"status":"error: file is not a database"\},)" +
           memory + R"("status":"degraded",)" + tail},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.broken) corruptFile();
    platform::http::Request req;
    req.method = "GET";
    platform::http::Response w;
    api::HealthHandler(svc_)(req, w);
    EXPECT_EQ(w.status, c.wantStatus);
    EXPECT_EQ(w.headers.Get("Content-Type").value_or(""), "application/json");
    // regex_match has to cover the whole body, so the newline that ends the tail pattern is
    // required and text before or after the object fails the case.
    EXPECT_TRUE(std::regex_match(w.body, std::regex(c.wantPattern))) << w.body;
  }
}

}  // namespace
