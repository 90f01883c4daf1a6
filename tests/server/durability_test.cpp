// Many writers on one vehicle at once, readers beside them, entries that survive the
// process being killed right after their 201, and an online backup taken while writers post.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Posts to a running server over HTTP and then checks the SQLite store on disk, so a 201 counts
// only if the row is really there. Scalar and Text open the database file directly and read one
// value. One test compares counted 201 replies with stored rows, one reads the store after a
// SIGKILL, and one copies the live store with the sqlite3 tool and starts a second server on the
// copy. Threads share atomics and a mutex-guarded list, and are joined before the final checks.
extern char** environ;

#include "server/http_client.h"
#include "server/server_process.h"

namespace e2e {
namespace {

// Failures are reported with EXPECT_EQ, since the ASSERT macros return without a value and can't
// be used in a function that returns one.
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
  // Copied into a string here because SQLite frees the column text at sqlite3_finalize. The
  // selected value must not be NULL, as a string can't be built from a null pointer.
  std::string value = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return value;
}

TEST_F(ServerTest, ConcurrentWritersOnOneVehicleAreAllStored) {
  ASSERT_EQ(RoundTrip(port_, PostText("/api/vehicles", R"({"name":"Van","fuel_id":0})"))->status,
            201);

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
        // Gives each post its own reading: 1000 + k * 16 + w runs from 1000 to 1319 with no
        // repeat, so writer 3's second post (k = 1) sends 1019. Posts of different writers may
        // arrive out of order.
        int odometer = 1000 + k * kWriters + w;
        std::string body =
            R"({"vehicle_id":"1","log_type":"tankung","fuel_id":"0","quantity":"40",)"
            R"("odometer":")" +
            std::to_string(odometer) + R"("})";
        std::optional<Response> reply;
        if (connection.Send(PostText("/api/logs", body))) reply = connection.Read();
        if (reply && reply->status == 201) {
          ++created;
        } else {
          // Counts a lost connection as well as a status other than 201, so created and other add
          // up to 320.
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
  // The vehicle must end at the highest reading, 1000 + 19 * 16 + 15 = 1319, whichever post was
  // handled last.
  EXPECT_EQ(Scalar(db, "SELECT CAST(current_odometer AS INTEGER) FROM vehicles WHERE id = 1"),
            1000 + (kPerWriter - 1) * kWriters + (kWriters - 1));
  EXPECT_EQ(server_->Stderr().find("database is locked"), std::string::npos);
}

TEST_F(ServerTest, AnsweredEntrySurvivesAKillRightAfter) {
  ASSERT_EQ(RoundTrip(port_, PostText("/api/vehicles", R"({"name":"Van","fuel_id":0})"))->status,
            201);
  std::optional<Response> reply = RoundTrip(
      port_, PostText("/api/logs",
                      R"({"vehicle_id":"1","log_type":"notiz","note":"kept","odometer":"7"})"));
  ASSERT_TRUE(reply);
  ASSERT_EQ(reply->status, 201);
  server_->Kill();  // SIGKILL, no chance to flush anything

  std::string db = *dir_ / "velumo.db";
  // SQLite recovers from a journal left by the killed process when the store is next read, so
  // these checks see what a restarted server would.
  EXPECT_EQ(Text(db, "PRAGMA integrity_check"), "ok");
  EXPECT_EQ(Text(db, "SELECT note FROM logs WHERE id = 1"), "kept");
  EXPECT_EQ(Scalar(db, "SELECT CAST(current_odometer AS INTEGER) FROM vehicles WHERE id = 1"), 7);
}

// Runs a program found on PATH with `args` and waits for it: its exit status, -1 when it
// could not be started or did not exit normally.
int RunProgram(std::vector<std::string> args) {
  std::vector<char*> argv;
  // The pointers lead into the strings of args, which must stay unchanged until the spawn; the
  // list has to end with a null pointer.
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// The documented online backup: the sqlite3 tool's .backup on the live store, waiting for
// a writer's lock as the server itself does.
TEST_F(ServerTest, OnlineBackupWhileWritersPostHoldsEveryEarlierEntryAndRestores) {
  ASSERT_EQ(RoundTrip(port_, PostText("/api/vehicles", R"({"name":"Van","fuel_id":0})"))->status,
            201);

  using Clock = std::chrono::steady_clock;
  // The time is taken after the reply was read, so an entry whose time lies before the backup's
  // start was already answered by then.
  struct Answered {
    std::string note;
    Clock::time_point at;
  };
  std::mutex mutex;
  std::vector<Answered> answered;  // every entry answered 201, with the moment of the answer
  std::atomic<int> refused{0};
  std::atomic<bool> writing{true};

  std::vector<std::thread> writers;
  for (int w = 0; w < 4; ++w) {
    writers.emplace_back([&, w] {
      Connection connection(port_);
      // Posts until writing is cleared or this writer's first failed post. The notes are unique:
      // writer 2 sends w2-0, w2-1 and so on.
      for (int k = 0; writing; ++k) {
        // Built by appending: g++ 12 warns falsely (-Wrestrict) on "w" + std::to_string(w).
        std::string note = std::string("w").append(std::to_string(w)).append("-");
        note.append(std::to_string(k));
        std::string body = R"({"vehicle_id":"1","log_type":"notiz","odometer":")";
        body.append(std::to_string(k)).append(R"(","note":")").append(note).append(R"("})");
        std::optional<Response> reply;
        if (connection.Send(PostText("/api/logs", body))) reply = connection.Read();
        if (!reply || reply->status != 201) {
          ++refused;
          return;
        }
        std::lock_guard lock(mutex);
        answered.push_back({note, Clock::now()});
      }
    });
  }
  auto count_answered = [&] {
    std::lock_guard lock(mutex);
    return answered.size();
  };
  auto wait_for_answers = [&](size_t n) {
    // Polls for about 30 seconds at most (3000 * 10 ms) and gives up early once a post was
    // refused, as that writer has stopped.
    for (int i = 0; i < 3000 && count_answered() < n && refused == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  };

  wait_for_answers(100);
  TempDir backup_dir;
  std::string copy = backup_dir / "velumo.db";
  Clock::time_point backup_began = Clock::now();
  int backup_status = RunProgram(
      {"sqlite3", "-cmd", ".timeout 5000", *dir_ / "velumo.db", ".backup '" + copy + "'"});
  size_t after_backup = count_answered();
  wait_for_answers(after_backup + 50);  // the writers go on after the backup
  writing = false;
  for (auto& t : writers) t.join();

  ASSERT_EQ(backup_status, 0);
  EXPECT_EQ(refused.load(), 0);
  // With 130 entries answered when the tool ends, at least 180 are needed here: the copying must
  // not have stopped the writers.
  EXPECT_GE(answered.size(), after_backup + 50);
  EXPECT_EQ(Text(copy, "PRAGMA integrity_check"), "ok");

  std::vector<std::string> before;
  for (const Answered& a : answered) {
    if (a.at < backup_began) before.push_back(a.note);
  }
  ASSERT_GE(before.size(), 100u);
  int64_t copied = Scalar(copy, "SELECT COUNT(*) FROM logs");
  // Entries posted while the tool runs may or may not be in the copy, so the count is bounded on
  // both sides: at least those answered before the start, at most those answered by the end.
  EXPECT_GE(copied, static_cast<int64_t>(before.size()));
  EXPECT_LE(copied, static_cast<int64_t>(answered.size()));

  // Restore: the copy as the store of a new working directory.
  TempDir restored;
  MakeFrontend(restored);
  std::filesystem::copy_file(copy, restored / "velumo.db");
  int port = FreePort();
  ServerProcess server(restored.path(), std::to_string(port));
  ASSERT_TRUE(server.WaitListening(port)) << server.Stderr();
  std::optional<Response> listing = RoundTrip(port, RequestText("GET", "/api/logs?limit=1000000"));
  ASSERT_TRUE(listing);
  ASSERT_EQ(listing->status, 200);
  EXPECT_NE(listing->body.find(R"("total":)" + std::to_string(copied)), std::string::npos);
  for (const std::string& note : before) {
    // The closing quote is part of the search, so w1-1 isn't taken as found when only w1-10 is
    // listed.
    ASSERT_NE(listing->body.find(R"("note":")" + note + R"(")"), std::string::npos) << note;
  }
}

}  // namespace
}  // namespace e2e
