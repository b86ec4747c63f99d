#include "service/health.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "database/pool.h"
#include "database/schema.h"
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

}  // namespace
