#include "service/health.h"

#include "api/health_handler.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <latch>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "database/pool.h"
#include "database/schema.h"
#include "platform/http/message.h"
#include "platform/json/writer.h"
#include "service/service.h"
#include "temp_db.h"

namespace {

TEST(BToMb, DividesTwiceBy1024Unrounded) {
  struct Case {
    uint64_t bytes;
    double want;
    std::string json;
  };
  const std::vector<Case> cases = {
      {0, 0, "0\n"},
      {1000000, 0.95367431640625, "0.95367431640625\n"},
      {1572864, 1.5, "1.5\n"},
      {1048576, 1, "1\n"},
      {1, 1.0 / 1048576, "9.5367431640625e-7\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(service::bToMb(c.bytes), c.want);
    auto text = platform::json::Encode(service::bToMb(c.bytes));
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, c.json);
  }
}

TEST(HealthValue, KeysInByteOrderAtEveryLevel) {
  service::HealthReport r;
  r.status = "degraded";
  r.uptime = "1m30s";
  r.database = {"error: a<b", "", 2, 1, 1};
  r.memory = {service::bToMb(1000000), service::bToMb(1572864), 0};
  r.toolchainVersion = "g++ x";
  r.tasks = 3;
  auto text = platform::json::Encode(service::HealthValue(r));
  ASSERT_TRUE(text.has_value()) << text.error().text;
  EXPECT_EQ(*text,
            "{\"database\":{\"idle\":1,\"in_use\":1,\"latency\":\"\",\"open_connections\":2,"
            "\"status\":\"error: a\\u003cb\"},"
            "\"memory\":{\"alloc_mb\":0.95367431640625,\"num_gc\":0,\"sys_mb\":1.5},"
            "\"status\":\"degraded\",\"tasks\":3,\"toolchain_version\":\"g++ x\","
            "\"uptime\":\"1m30s\"}\n");
}

// A fresh database file with the schema, and a service over it.
class HealthTest : public dbtest::TempDB {
 protected:
  void SetUp() override {
    TempDB::SetUp();
    svc_ = service::New(db_);
  }

  void TearDown() override {
    svc_.reset();
    TempDB::TearDown();
  }

  std::shared_ptr<service::Service> svc_;
};

TEST_F(HealthTest, ReportFigures) {
  // A second live thread must show in the task count.
  std::latch done(1);
  std::thread extra([&] { done.wait(); });
  const service::HealthReport r = svc_->CheckHealth();
  done.count_down();
  extra.join();

  EXPECT_EQ(r.status, "ok");
  EXPECT_EQ(r.database.status, "ok");
  EXPECT_FALSE(r.database.latency.empty());
  EXPECT_FALSE(r.uptime.empty());
  // Counted after the check: its connection is back among the idle ones.
  EXPECT_EQ(r.database.inUse, 0);
  EXPECT_GE(r.database.idle, 1);
  EXPECT_EQ(r.database.openConnections, r.database.idle + r.database.inUse);
  EXPECT_GE(r.tasks, 2);
  EXPECT_GT(r.memory.allocMb, 0);
  EXPECT_LE(r.memory.allocMb, r.memory.sysMb);
  EXPECT_EQ(r.memory.numGc, 0u);
  EXPECT_FALSE(r.toolchainVersion.empty());

  // A handle that has made no connection yet still reports the one the
  // check opened, now idle.
  auto fresh = database::DB::Open(database::Options{.path = (dir_ / "app.db").string(), .foreignKeys = false});
  ASSERT_TRUE(fresh.has_value()) << fresh.error().text;
  const service::HealthReport first = service::Service(*fresh).CheckHealth();
  EXPECT_EQ(first.status, "ok");
  EXPECT_EQ(first.database.openConnections, 1);
  EXPECT_EQ(first.database.idle, 1);
  EXPECT_EQ(first.database.inUse, 0);
}

TEST_F(HealthTest, HandlerReply) {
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
    EXPECT_TRUE(std::regex_match(w.body, std::regex(c.wantPattern))) << w.body;
  }
}

}  // namespace
