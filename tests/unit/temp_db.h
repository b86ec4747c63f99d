// A fresh database file with the schema, in its own temporary directory.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "database/pool.h"
#include "database/schema.h"

namespace dbtest {

class TempDB : public testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "dbstore_XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
    file_ = dir_ / "app.db";
    auto opened = database::DB::Open(database::Options{.path = file_.string()});
    ASSERT_TRUE(opened.has_value()) << opened.error().text;
    db_ = *opened;
    testing::internal::CaptureStdout();
    database::InitDB(*db_);
    initOutput_ = testing::internal::GetCapturedStdout();
  }

  void TearDown() override {
    if (db_) db_->Close();
    db_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  database::DB& db() { return *db_; }

  void exec(std::string_view sql) {
    auto lease = db_->Acquire();
    ASSERT_TRUE(lease.has_value()) << lease.error().text;
    auto done = (*lease)->Exec(sql);
    ASSERT_TRUE(done.has_value()) << done.error().text;
  }

  // Overwrites the file in place (same inode, so open connections see it)
  // with bytes that are no database.
  void corruptFile() {
    std::fstream f(file_, std::ios::in | std::ios::out | std::ios::binary);
    ASSERT_TRUE(f.is_open());
    const std::string garbage(8192, 'x');
    f.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
    ASSERT_TRUE(f.good());
  }

  // The rows of a query, every column read as text ("NULL" for NULL).
  std::vector<std::vector<std::string>> rows(std::string_view sql) {
    std::vector<std::vector<std::string>> out;
    auto lease = db_->Acquire();
    EXPECT_TRUE(lease.has_value());
    if (!lease) return out;
    auto stmt = (*lease)->Prepare(sql);
    EXPECT_TRUE(stmt.has_value()) << stmt.error().text;
    if (!stmt) return out;
    for (;;) {
      auto row = stmt->Step();
      EXPECT_TRUE(row.has_value()) << row.error().text;
      if (!row || !*row) break;
      std::vector<std::string> r;
      for (int i = 0; i < stmt->ColumnCount(); ++i) {
        r.push_back(stmt->ColumnIsNull(i) ? "NULL" : stmt->ColumnText(i));
      }
      out.push_back(std::move(r));
    }
    return out;
  }

  std::filesystem::path dir_;
  std::filesystem::path file_;
  std::shared_ptr<database::DB> db_;
  std::string initOutput_;  // what the fixture's InitDB printed
};

}  // namespace dbtest
