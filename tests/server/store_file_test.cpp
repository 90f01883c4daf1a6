// The store file across builds and its mode: a file written before the schema steps
// existed, a file from a newer build, and who may read a new file.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "db/schema_steps.h"
#include "server/http_client.h"
#include "server/server_process.h"

namespace e2e {
namespace {

// Written by the server before it had schema steps: the vehicle "Golf" with two refuels
// and a maintenance entry, file version 0, mode 0644.
const std::string kStoreBeforeSteps =
    std::string(VELUMO_SOURCE_DIR) + "/tests/server/data/velumo-before-steps.db";

// Every row of `sql`, its columns joined by "|" (NULL as "NULL").
std::vector<std::string> Rows(const std::string& path, const std::string& sql) {
  std::vector<std::string> rows;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    ADD_FAILURE() << "cannot open " << path;
    return rows;
  }
  sqlite3_busy_timeout(db, 5000);
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << sqlite3_errmsg(db);
  }
  while (stmt != nullptr && sqlite3_step(stmt) == SQLITE_ROW) {
    std::string row;
    for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
      const unsigned char* text = sqlite3_column_text(stmt, i);
      if (i > 0) row += "|";
      row += text != nullptr ? reinterpret_cast<const char*>(text) : "NULL";
    }
    rows.push_back(row);
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return rows;
}

// What an older build reads: the seed tables' definitions and every row in them.
std::vector<std::string> SeedTablesAndRows(const std::string& path) {
  std::vector<std::string> all = Rows(path,
                                      "SELECT type, name, sql FROM sqlite_master WHERE tbl_name "
                                      "IN ('fuels', 'vehicles', 'logs') ORDER BY name");
  for (const char* table : {"fuels", "vehicles", "logs", "sqlite_sequence"}) {
    for (const std::string& row : Rows(path, std::string("SELECT * FROM ") + table)) {
      all.push_back(std::string(table) + ": " + row);
    }
  }
  return all;
}

int64_t LatestStep() { return db::kSchemaSteps.empty() ? 0 : db::kSchemaSteps.back().version; }

mode_t ModeOf(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 0777 : 0;
}

// Waits for the server on the store with the vehicle "Golf", then reads and writes it.
void ServeAndWrite(ServerProcess& server, int port) {
  ASSERT_TRUE(server.WaitListening(port)) << server.Stderr();
  std::optional<Response> vehicle = RoundTrip(port, RequestText("GET", "/api/vehicles/1"));
  ASSERT_TRUE(vehicle);
  EXPECT_EQ(vehicle->status, 200) << vehicle->body;
  std::optional<Response> posted = RoundTrip(
      port, PostText("/api/logs", R"({"vehicle_id":"1","log_type":"notiz","note":"weiter"})"));
  ASSERT_TRUE(posted);
  EXPECT_EQ(posted->status, 201) << posted->body;
}

TEST(StoreFile, FromBeforeTheSchemaStepsOpensWithItsTablesAndRowsUnchanged) {
  TempDir dir;
  MakeFrontend(dir);
  std::filesystem::copy_file(kStoreBeforeSteps, dir / "velumo.db");
  const std::vector<std::string> before = SeedTablesAndRows(dir / "velumo.db");
  ASSERT_EQ(Rows(dir / "velumo.db", "PRAGMA user_version"), std::vector<std::string>{"0"});

  int port = FreePort();
  ServerProcess server(dir.path(), std::to_string(port));
  ASSERT_TRUE(server.WaitListening(port)) << server.Stderr();
  std::optional<Response> logs = RoundTrip(port, RequestText("GET", "/api/logs"));
  ASSERT_TRUE(logs);
  EXPECT_EQ(logs->status, 200);
  EXPECT_NE(logs->body.find(R"("total":3)"), std::string::npos) << logs->body;
  EXPECT_NE(logs->body.find(R"("vehicle_name":"Golf")"), std::string::npos) << logs->body;

  EXPECT_EQ(SeedTablesAndRows(dir / "velumo.db"), before);
  EXPECT_EQ(Rows(dir / "velumo.db", "PRAGMA user_version"),
            std::vector<std::string>{std::to_string(LatestStep())});
  EXPECT_EQ(Rows(dir / "velumo.db", "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
}

// A file from before keeps no hand reading: Golf's 10700 came from its entry 3 (10700),
// so removing that entry lowers it; a reading above every entry was given by hand and stays,
// also when the first change is a new entry (a typo at 108000) corrected and then removed.
TEST(StoreFile, FromBeforeTheStepsGetsTheReadingRule) {
  struct Step {
    std::string method, target, body, reading_after;
  };
  struct Case {
    std::string name;
    std::string stored_reading;
    std::vector<Step> steps;
  };
  const std::string typo = R"({"vehicle_id":"1","log_type":"notiz","odometer":"108000"})";
  const std::string corrected = R"({"vehicle_id":"1","log_type":"notiz","odometer":"10800"})";
  const std::vector<Case> cases = {
      {"FromAnEntry", "10700", {{"DELETE", "/api/logs/3", "", "10600"}}},
      {"ByHand", "12000", {{"DELETE", "/api/logs/3", "", "12000"}}},
      {"ByHandThenANewEntry",
       "12000",
       {{"POST", "/api/logs", typo, "108000"},
        {"PUT", "/api/logs/4", corrected, "12000"},
        {"DELETE", "/api/logs/4", "", "12000"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    MakeFrontend(dir);
    std::filesystem::copy_file(kStoreBeforeSteps, dir / "velumo.db");
    Rows(dir / "velumo.db", "UPDATE vehicles SET current_odometer = " + c.stored_reading);
    int port = FreePort();
    ServerProcess server(dir.path(), std::to_string(port));
    ASSERT_TRUE(server.WaitListening(port)) << server.Stderr();

    for (const Step& step : c.steps) {
      SCOPED_TRACE(step.method + " " + step.target);
      const Response reply = Call(port, step.method, step.target, step.body);
      ASSERT_LT(reply.status, 300) << reply.body;
      EXPECT_EQ(Rows(dir / "velumo.db", "SELECT current_odometer FROM vehicles"),
                std::vector<std::string>{step.reading_after + ".0"});
    }
  }
}

TEST(StoreFile, FromANewerBuildOpensAndIsLeftAlone) {
  TempDir dir;
  MakeFrontend(dir);
  std::filesystem::copy_file(kStoreBeforeSteps, dir / "velumo.db");
  const int64_t newer = LatestStep() + 100;
  Rows(dir / "velumo.db", "CREATE TABLE from_a_newer_build (note TEXT)");
  Rows(dir / "velumo.db", "INSERT INTO from_a_newer_build VALUES ('bleibt')");
  Rows(dir / "velumo.db", "PRAGMA user_version = " + std::to_string(newer));
  const std::vector<std::string> objects =
      Rows(dir / "velumo.db", "SELECT type, name, sql FROM sqlite_master ORDER BY name");

  int port = FreePort();
  ServerProcess server(dir.path(), std::to_string(port));
  ServeAndWrite(server, port);

  EXPECT_EQ(server.Stderr().find("Schema step"), std::string::npos) << server.Stderr();
  EXPECT_EQ(Rows(dir / "velumo.db", "PRAGMA user_version"),
            std::vector<std::string>{std::to_string(newer)});
  EXPECT_EQ(Rows(dir / "velumo.db", "SELECT type, name, sql FROM sqlite_master ORDER BY name"),
            objects);
  EXPECT_EQ(Rows(dir / "velumo.db", "SELECT note FROM from_a_newer_build"),
            std::vector<std::string>{"bleibt"});
}

// A store that the server creates is readable by its owner only, whatever the umask
// would allow; a file that is already there keeps the mode its owner gave it.
TEST(StoreFile, NewStoreIsOwnerOnlyAndAnExistingOneKeepsItsMode) {
  struct Case {
    std::string name;
    std::optional<mode_t> existing;
    mode_t want;
  };
  const std::vector<Case> cases = {{"NewStore", std::nullopt, 0600},
                                   {"ExistingStoreReadableByAll", 0644, 0644}};
  const mode_t umask_before = ::umask(022);  // the server inherits it
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    MakeFrontend(dir);
    if (c.existing) {
      std::filesystem::copy_file(kStoreBeforeSteps, dir / "velumo.db");
      ASSERT_EQ(::chmod((dir / "velumo.db").c_str(), *c.existing), 0);
    }
    int port = FreePort();
    ServerProcess server(dir.path(), std::to_string(port));
    if (c.existing) {
      ServeAndWrite(server, port);
    } else {
      ASSERT_TRUE(server.WaitListening(port)) << server.Stderr();
    }
    EXPECT_EQ(ModeOf(dir / "velumo.db"), c.want);
  }
  ::umask(umask_before);
}

}  // namespace
}  // namespace e2e
