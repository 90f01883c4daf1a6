// A fresh store in a temporary directory for each test.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include <unistd.h>

#include <sqlite3.h>

#include "db/database.h"

namespace model {

class ModelFixture : public testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep tests that run side by side in separate directories,
    // and clearing the directory first drops leftovers from an earlier run under the same id.
    dir_ = std::filesystem::temp_directory_path() /
           ("velumo-model-" + std::to_string(::getpid()) + "-" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    testing::internal::CaptureStderr();  // the schema runner's lines
    auto database = db::NewDatabase((dir_ / "velumo.db").string());
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(database.ok()) << database.error().message;
    database_ = std::move(database).value();
  }
  void TearDown() override {
    // The database goes before its directory, so no files are deleted under an open store.
    database_.reset();
    std::filesystem::remove_all(dir_);
  }
  db::Pool& pool() { return *database_->DB; }

  // Runs SQL straight on the file, for stored forms the API never writes.
  void Sql(const std::string& sql) {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(path().c_str(), &raw), SQLITE_OK);
    // Waits up to five seconds for a lock held by the pool's connections instead of failing at
    // once.
    sqlite3_busy_timeout(raw, 5000);
    char* error = nullptr;
    int rc = sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, &error);
    // Copied before the free; the check comes last because a failing ASSERT returns immediately
    // and would skip the free and the close.
    std::string text = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(raw);
    ASSERT_EQ(rc, SQLITE_OK) << text;
  }
  std::string path() const { return (dir_ / "velumo.db").string(); }

 private:
  std::filesystem::path dir_;
  std::unique_ptr<db::Database> database_;
};

}  // namespace model
