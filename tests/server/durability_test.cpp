// Many writers on one vehicle at once, readers beside them, and entries that survive the
// process being killed right after their 201.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "server/http_client.h"
#include "server/server_process.h"

namespace e2e {
namespace {

std::string Post(std::string_view target, std::string_view body) {
  return RequestText("POST", target, "Content-Length: " + std::to_string(body.size()) + "\r\n") +
         std::string(body);
}

int64_t Scalar(const std::string& db_path, const std::string& sql) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(db_path.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK);
  EXPECT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  int64_t value = sqlite3_column_int64(stmt, 0);
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return value;
}

std::string Text(const std::string& db_path, const std::string& sql) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(db_path.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK);
  EXPECT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  std::string value = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return value;
}

TEST_F(ServerTest, ConcurrentWritersOnOneVehicleAreAllStored) {
  ASSERT_EQ(RoundTrip(port_, Post("/api/vehicles", R"({"name":"Van","fuel_id":0})"))->status, 201);

  constexpr int kWriters = 16;
  constexpr int kPerWriter = 20;
  std::atomic<int> created{0};
  std::atomic<int> other{0};
  std::atomic<bool> writing{true};
  std::atomic<int> reads{0};
  std::atomic<int> failed_reads{0};

  std::vector<std::thread> readers;
  for (int r = 0; r < 2; ++r) {
    readers.emplace_back([&, r] {
      Connection connection(port_);
      const char* target = r == 0 ? "/api/logs?limit=5" : "/api/fuels";
      while (writing) {
        if (!connection.Send(RequestText("GET", target))) break;
        std::optional<Response> reply = connection.Read();
        if (!reply || reply->status != 200) ++failed_reads;
        ++reads;
      }
    });
  }
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      Connection connection(port_);  // keep-alive: one connection per writer
      for (int k = 0; k < kPerWriter; ++k) {
        int odometer = 1000 + k * kWriters + w;
        std::string body =
            R"({"vehicle_id":"1","log_type":"tankung","fuel_id":"0","quantity":"40",)"
            R"("odometer":")" +
            std::to_string(odometer) + R"("})";
        std::optional<Response> reply;
        if (connection.Send(Post("/api/logs", body))) reply = connection.Read();
        if (reply && reply->status == 201) {
          ++created;
        } else {
          ++other;
        }
      }
    });
  }
  for (auto& t : writers) t.join();
  writing = false;
  for (auto& t : readers) t.join();

  EXPECT_EQ(other.load(), 0);
  EXPECT_EQ(created.load(), kWriters * kPerWriter);
  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ(failed_reads.load(), 0);
  std::string db = *dir_ / "velumo.db";
  EXPECT_EQ(Scalar(db, "SELECT COUNT(*) FROM logs"), created.load());
  EXPECT_EQ(Scalar(db, "SELECT CAST(current_odometer AS INTEGER) FROM vehicles WHERE id = 1"),
            1000 + (kPerWriter - 1) * kWriters + (kWriters - 1));
  EXPECT_EQ(server_->Stderr().find("database is locked"), std::string::npos);
}

TEST_F(ServerTest, AnsweredEntrySurvivesAKillRightAfter) {
  ASSERT_EQ(RoundTrip(port_, Post("/api/vehicles", R"({"name":"Van","fuel_id":0})"))->status, 201);
  std::optional<Response> reply = RoundTrip(
      port_,
      Post("/api/logs", R"({"vehicle_id":"1","log_type":"notiz","note":"kept","odometer":"7"})"));
  ASSERT_TRUE(reply);
  ASSERT_EQ(reply->status, 201);
  server_->Kill();  // SIGKILL, no chance to flush anything

  std::string db = *dir_ / "velumo.db";
  EXPECT_EQ(Text(db, "PRAGMA integrity_check"), "ok");
  EXPECT_EQ(Text(db, "SELECT note FROM logs WHERE id = 1"), "kept");
  EXPECT_EQ(Scalar(db, "SELECT CAST(current_odometer AS INTEGER) FROM vehicles WHERE id = 1"), 7);
}

}  // namespace
}  // namespace e2e
