// The schema script, its runner, the fuel seed and the opening sequence.
#include "db/database.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "db/log_records.h"
#include "db/schema_steps.h"
#include "db/temp_dir.h"
#include "db/values.h"

namespace db {
namespace {

using db_test::LogRecords;

// The tables as SQLite keeps them in sqlite_master: the script's statements without
// "IF NOT EXISTS " and without the final ";".
const std::string kFuelsTable =
    "CREATE TABLE fuels (\n"
    "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "    name VARCHAR(50) NOT NULL UNIQUE,\n"
    "    unit VARCHAR(10) NOT NULL\n"
    ")";
// Compared byte for byte with what SQLite stores, so column order, indents and line feeds count.
// ForeignKeysAreEnforced relies on the last clause.
const std::string kVehiclesTable =
    "CREATE TABLE vehicles (\n"
    "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "    name VARCHAR(100) NOT NULL,\n"
    "    manufacturer VARCHAR(100),\n"
    "    model VARCHAR(100),\n"
    "    fuel_id INTEGER,\n"
    "    year INTEGER,\n"
    "    description TEXT,\n"
    "    purchase_date DATE,\n"
    "    license_plate VARCHAR(20),\n"
    "    weight_kg REAL,\n"
    "    power_kw REAL,\n"
    "    max_odometer REAL,\n"
    "    current_odometer REAL DEFAULT 0,\n"
    "    created_at DATETIME DEFAULT CURRENT_TIMESTAMP,\n"
    "    updated_at DATETIME DEFAULT CURRENT_TIMESTAMP,\n"
    "    FOREIGN KEY (fuel_id) REFERENCES fuels(id)\n"
    ")";
const std::string kLogsTable =
    "CREATE TABLE logs (\n"
    "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "    vehicle_id INTEGER NOT NULL,\n"
    "    fuel_id INTEGER,\n"
    "    log_type VARCHAR(20) NOT NULL,\n"
    "    odometer REAL,\n"
    "    datetime DATETIME NOT NULL,\n"
    "    cost REAL,\n"
    "    quantity REAL,\n"
    "    unit VARCHAR(10),\n"
    "    note TEXT,\n"
    "    created_at DATETIME DEFAULT CURRENT_TIMESTAMP,\n"
    "    FOREIGN KEY (vehicle_id) REFERENCES vehicles(id),\n"
    "    FOREIGN KEY (fuel_id) REFERENCES fuels(id)\n"
    ")";

// Turns a stored statement back into its script form: cuts the 13 characters of "CREATE TABLE ",
// puts the longer opening in front and adds the ";". The stored text must start with exactly those
// 13 characters.
std::string AsScriptStatement(const std::string& stored) {
  return "CREATE TABLE IF NOT EXISTS " + stored.substr(std::string("CREATE TABLE ").size()) + ";";
}

// A statement is logged up to 80 bytes, then "...". The first two lines of the fuels statement
// take 35 and 42 bytes, so 3 blanks of the next line still fit; vehicles, 3 letters longer, ends
// at the line feed, and logs leaves room for 4. Renaming a table or changing its first column
// moves these cuts.
const std::vector<std::string> kSchemaLog = {
    "  [1] CREATE TABLE IF NOT EXISTS fuels (\n"
    "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "   ...",
    "  [2] CREATE TABLE IF NOT EXISTS vehicles (\n"
    "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "...",
    "  [3] CREATE TABLE IF NOT EXISTS logs (\n"
    "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
    "    ...",
    "Migrations completed successfully (3 statements)",
};

// A start that creates the file also applies every schema step of this build.
std::vector<std::string> FirstStartLog() {
  // The script's records come first, then the steps in the order of kSchemaSteps. A restart logs
  // kSchemaLog alone.
  std::vector<std::string> log = kSchemaLog;
  for (const SchemaStep& step : kSchemaSteps) {
    log.push_back("Schema step " + std::to_string(step.version) +
                  " applied: " + std::string(step.name));
  }
  return log;
}

// Opens a file without NewDatabase, so a test can prepare or inspect it with no seed or schema
// step running.
std::unique_ptr<Pool> OpenPool(const std::string& path) {
  return std::move(Pool::Open(path)).value();
}

using FuelRow = std::tuple<int64_t, std::string, std::string>;

std::vector<FuelRow> Fuels(Pool& pool) {
  std::vector<FuelRow> rows;
  auto read = Query(pool, "SELECT id, name, unit FROM fuels ORDER BY id", {}, [&](const Row& row) {
    FuelRow fuel;
    auto scanned = Scan(row, std::get<0>(fuel), std::get<1>(fuel), std::get<2>(fuel));
    rows.push_back(fuel);
    return scanned;
  });
  EXPECT_TRUE(read.ok()) << read.error().message;
  return rows;
}

// The ids start at 0, which AUTOINCREMENT would not hand out on an empty table, so the seed has to
// write them itself. Fuel 0 is a real fuel, not a missing one.
const std::vector<FuelRow> kSeededFuels = {
    {0, "Diesel", "L"}, {1, "Benzin", "L"}, {2, "LPG", "L"}, {3, "CNG", "L"}, {4, "Strom", "kWh"}};

TEST(DbSchemaScript, IsTheThreeTablesInBlocks) {
  EXPECT_EQ(migrationSQL.size(), 1163u);
  std::string expected = "-- Fuel Types\n" + AsScriptStatement(kFuelsTable) + "\n\n-- Vehicles\n" +
                         AsScriptStatement(kVehiclesTable) + "\n\n-- Logbook\n" +
                         AsScriptStatement(kLogsTable) + "\n";
  EXPECT_EQ(migrationSQL, expected);
}

TEST(DbSchemaScript, CreatesTheTablesAsWritten) {
  db_test::TempDir dir;
  auto pool = OpenPool(dir.File("schema.db"));
  testing::internal::CaptureStderr();
  auto migrated = RunMigrations(*pool);
  // The capture ends before the first ASSERT: an early return with it still running would make the
  // next CaptureStderr abort the test program.
  std::string log = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(migrated.ok()) << migrated.error().message;
  EXPECT_EQ(LogRecords(log), kSchemaLog);

  std::vector<std::pair<std::string, std::string>> tables;
  // sqlite_sequence is left out because SQLite makes it by itself for AUTOINCREMENT. Row ids give
  // the order of creation.
  auto read = Query(*pool,
                    "SELECT name, sql FROM sqlite_master WHERE type = 'table' AND name <> "
                    "'sqlite_sequence' ORDER BY rowid",
                    {}, [&](const Row& row) {
                      tables.emplace_back();
                      return Scan(row, tables.back().first, tables.back().second);
                    });
  ASSERT_TRUE(read.ok()) << read.error().message;
  EXPECT_EQ(tables,
            (std::vector<std::pair<std::string, std::string>>{
                {"fuels", kFuelsTable}, {"vehicles", kVehiclesTable}, {"logs", kLogsTable}}));
}

TEST(DbRunMigrations, CutsLongStatementsAndDropsCommentLines) {
  // 32 bytes stand before the run of x and 2 after it: 46 makes 80, the longest statement logged
  // in full, and 47 makes the shortest one that is cut.
  const std::string exactly80 = "CREATE TABLE a (c TEXT DEFAULT '" + std::string(46, 'x') + "')";
  const std::string bytes81 = "CREATE TABLE b (c TEXT DEFAULT '" + std::string(47, 'x') + "')";
  ASSERT_EQ(exactly80.size(), 80u);
  ASSERT_EQ(bytes81.size(), 81u);
  // A ";" inside a comment line must not end a statement, and the empty statements in "; ;" and on
  // the lone ";" line are neither run nor numbered. A comment that follows code on its line stays
  // in the statement.
  const std::string script = "-- first; not a statement\n" + exactly80 + ";\n" +
                             "   -- indented comment;\n" + bytes81 + "; ;\n;\n" +
                             "CREATE TABLE c (n INTEGER -- kept\n);\n\n";
  db_test::TempDir dir;
  auto pool = OpenPool(dir.File("cut.db"));
  testing::internal::CaptureStderr();
  auto migrated = RunMigrations(*pool, script);
  std::string log = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(migrated.ok()) << migrated.error().message;
  // Only the log is shortened: the cut drops the closing bracket of statement 2, yet the run
  // succeeds, so SQLite was given the whole text.
  EXPECT_EQ(LogRecords(log), (std::vector<std::string>{
                                 "  [1] " + exactly80,
                                 "  [2] " + bytes81.substr(0, 80) + "...",
                                 "  [3] CREATE TABLE c (n INTEGER -- kept\n)",
                                 "Migrations completed successfully (3 statements)",
                             }));
}

TEST(DbRunMigrations, FailingStatementIsNumberedAndEarlierOnesStay) {
  db_test::TempDir dir;
  auto pool = OpenPool(dir.File("fail.db"));
  testing::internal::CaptureStderr();
  auto migrated =
      RunMigrations(*pool, "CREATE TABLE kept (x);\nBOGUS STATEMENT;\nCREATE TABLE never (x);\n");
  std::string log = testing::internal::GetCapturedStderr();
  ASSERT_FALSE(migrated.ok());
  EXPECT_EQ(migrated.error().message, "exec migration stmt 2: near \"BOGUS\": syntax error");
  // A statement is logged before it runs, so the failing one is still listed; the closing
  // "completed" record is missing.
  EXPECT_EQ(LogRecords(log),
            (std::vector<std::string>{"  [1] CREATE TABLE kept (x)", "  [2] BOGUS STATEMENT"}));
  std::vector<std::string> names;
  ASSERT_TRUE(Query(*pool, "SELECT name FROM sqlite_master", {}, [&](const Row& row) {
                names.emplace_back();
                return Scan(row, names.back());
              }).ok());
  // The first table outlives the failure and the third statement is never run. Without
  // AUTOINCREMENT there is no sqlite_sequence to filter out.
  EXPECT_EQ(names, std::vector<std::string>{"kept"});
}

TEST(DbNewDatabase, RestartKeepsRowsAndRestoresMissingFuels) {
  db_test::TempDir dir;
  const std::string path = dir.File("velumo.db");
  {
    // The first database lives in its own block, so it goes out of scope before the same path is
    // opened again.
    testing::internal::CaptureStderr();
    auto database = NewDatabase(path);
    std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(database.ok()) << database.error().message;
    EXPECT_EQ(LogRecords(log), FirstStartLog());
    EXPECT_EQ(Fuels(*(*database)->DB), kSeededFuels);
    ASSERT_TRUE(Exec(*(*database)->DB, "UPDATE fuels SET unit = 'gal' WHERE id = 1").ok());
    ASSERT_TRUE(Exec(*(*database)->DB, "DELETE FROM fuels WHERE id = 3").ok());
  }
  testing::internal::CaptureStderr();
  auto again = NewDatabase(path);
  std::string log = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(again.ok()) << again.error().message;
  // The script runs again on a restart, where IF NOT EXISTS passes over the tables, but steps
  // already applied are not repeated.
  EXPECT_EQ(LogRecords(log), kSchemaLog);
  std::vector<FuelRow> want = kSeededFuels;
  // Fuel 1 keeps its edited unit because its row exists and the seed skips it, while the deleted
  // fuel 3 returns under its old id.
  std::get<2>(want[1]) = "gal";
  EXPECT_EQ(Fuels(*(*again)->DB), want);
}

// A new file gets its tables, its seed and every schema step in one commit: the file
// change counter in the header (bytes 24 to 27, big-endian) goes up once per commit.
TEST(DbNewDatabase, NewFileIsLaidOutInOneCommit) {
  db_test::TempDir dir;
  const std::string path = dir.File("velumo.db");
  testing::internal::CaptureStderr();
  auto database = NewDatabase(path);
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(database.ok()) << database.error().message;
  int64_t version = 0;
  ASSERT_TRUE(QueryRow(*(*database)->DB, "PRAGMA user_version", {}, [&](const Row& row) {
                return Scan(row, version);
              }).ok());
  EXPECT_EQ(version, kSchemaSteps.back().version);

  std::ifstream file(path, std::ios::binary);
  unsigned char header[28] = {};
  ASSERT_TRUE(file.read(reinterpret_cast<char*>(header), sizeof header));
  // Each byte is widened to uint32_t first, since a plain byte becomes an int and a shift by 24
  // could reach its sign bit. Bytes 0, 0, 0, 1 give 1; a second commit during the opening would
  // give 2.
  const uint32_t commits = (uint32_t{header[24]} << 24) | (uint32_t{header[25]} << 16) |
                           (uint32_t{header[26]} << 8) | uint32_t{header[27]};
  EXPECT_EQ(commits, 1U);
}

TEST(DbNewDatabase, SeedSkipsRowsWhoseNameExists) {
  db_test::TempDir dir;
  const std::string path = dir.File("velumo.db");
  {
    auto pool = OpenPool(path);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(RunMigrations(*pool).ok());
    testing::internal::GetCapturedStderr();
    // Diesel is there under id 7, so the seed's Diesel with id 0 breaks the UNIQUE name and is
    // skipped. The other four names and ids are free.
    ASSERT_TRUE(Exec(*pool, "INSERT INTO fuels (id, name, unit) VALUES (7, 'Diesel', 'L')").ok());
  }
  testing::internal::CaptureStderr();
  auto database = NewDatabase(path);
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(database.ok()) << database.error().message;
  EXPECT_EQ(Fuels(*(*database)->DB), (std::vector<FuelRow>{{1, "Benzin", "L"},
                                                           {2, "LPG", "L"},
                                                           {3, "CNG", "L"},
                                                           {4, "Strom", "kWh"},
                                                           {7, "Diesel", "L"}}));
}

// Only Strom has the unit kWh, so the trigger refuses one of five rows. The empty table at the end
// shows that the other four do not stay without it.
TEST(DbNewDatabase, FailingSeedLeavesNoSeedRow) {
  db_test::TempDir dir;
  const std::string path = dir.File("velumo.db");
  {
    auto pool = OpenPool(path);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(RunMigrations(*pool).ok());
    testing::internal::GetCapturedStderr();
    // OR IGNORE skips constraint conflicts, but not an abort raised by a trigger.
    ASSERT_TRUE(Exec(*pool,
                     "CREATE TRIGGER no_strom BEFORE INSERT ON fuels WHEN NEW.unit = 'kWh' "
                     "BEGIN SELECT RAISE(ABORT, 'no electric fuels'); END")
                    .ok());
  }
  testing::internal::CaptureStderr();
  auto database = NewDatabase(path);
  testing::internal::GetCapturedStderr();
  ASSERT_FALSE(database.ok());
  EXPECT_EQ(database.error().message, "no electric fuels");
  // Opened with OpenPool because NewDatabase would try the seed again.
  auto pool = OpenPool(path);
  EXPECT_EQ(Fuels(*pool), std::vector<FuelRow>{});
}

// SQLite normally ignores foreign keys until a connection turns them on, so the clause in the
// table is not enough by itself. Fuel 9 is outside the seed, whose ids run from 0 to 4.
TEST(DbNewDatabase, ForeignKeysAreEnforced) {
  db_test::TempDir dir;
  testing::internal::CaptureStderr();
  auto database = NewDatabase(dir.File("velumo.db"));
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(database.ok()) << database.error().message;
  auto inserted = Exec(*(*database)->DB, "INSERT INTO vehicles (name, fuel_id) VALUES ('Golf', 9)");
  ASSERT_FALSE(inserted.ok());
  EXPECT_EQ(inserted.error().message, "FOREIGN KEY constraint failed");
}

TEST(DbNewDatabase, FailsOnPathUnderMissingDirectory) {
  db_test::TempDir dir;
  testing::internal::CaptureStderr();
  auto database = NewDatabase(dir.File("missing/velumo.db"));
  std::string log = testing::internal::GetCapturedStderr();
  ASSERT_FALSE(database.ok());
  EXPECT_EQ(database.error().message, "unable to open database file: no such file or directory");
  EXPECT_EQ(log, "");  // failed before the schema script
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing"));
}

TEST(DbNewDatabase, FailsOnDirectoryPath) {
  db_test::TempDir dir;
  auto database = NewDatabase(dir.path().string());
  ASSERT_FALSE(database.ok());
  EXPECT_EQ(database.error().message, "unable to open database file: is a directory");
}

TEST(DbNewDatabase, FailsInNonWritableDirectory) {
  if (::geteuid() == 0) GTEST_SKIP() << "root may write into any directory";
  db_test::TempDir dir;
  // 0555 lets the directory be read and entered, but no file be created in it.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0555), 0);
  testing::internal::CaptureStderr();
  auto database = NewDatabase(dir.File("velumo.db"));
  std::string log = testing::internal::GetCapturedStderr();
  ::chmod(dir.path().c_str(), 0755);
  // The directory is writable again before this ASSERT, since a failing one returns at once and
  // would skip the change back.
  ASSERT_FALSE(database.ok());
  EXPECT_TRUE(database.error().message.starts_with("unable to open database file: "))
      << database.error().message;
  EXPECT_EQ(log, "");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "velumo.db"));
}

TEST(DbNewDatabase, RefusesFileThatIsNotADatabaseAndLeavesItAlone) {
  db_test::TempDir dir;
  const std::string path = dir.File("velumo.db");
  std::string content;
  // Gives 1398 bytes, well over the 100-byte header in which SQLite looks for its own mark. An
  // empty file would not do, because SQLite takes that for a new database.
  for (int i = 0; i < 64; ++i) content += "Fahrtenbuch, Seite " + std::to_string(i) + "\n";
  std::ofstream(path, std::ios::binary) << content;

  testing::internal::CaptureStderr();
  auto database = NewDatabase(path);
  std::string log = testing::internal::GetCapturedStderr();
  ASSERT_FALSE(database.ok());
  EXPECT_EQ(database.error().message, "file is not a database");
  EXPECT_EQ(log, "");
  EXPECT_EQ(db_test::ReadFile(path), content);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            1);  // no journal left behind
}

// The nine permission bits of a file, or 0 when stat fails. No case expects 0, so a missing store
// or journal fails the comparison.
mode_t ModeOf(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 0777;
}

// A new store is readable by its owner only, whatever the umask allows; a file that was
// there keeps the mode it had. SQLite gives the rollback journal the store's mode.
TEST(DbNewDatabase, NewStoreIsOwnerOnlyAndTheJournalTakesTheStoresMode) {
  struct Case {
    std::string name;
    std::optional<mode_t> existing;  // the mode of a file that is there before
    mode_t want;
  };
  const std::vector<Case> cases = {
      {"NewFile", std::nullopt, 0600},
      {"ExistingFileReadableByAll", 0644, 0644},
      {"ExistingFileForTheGroup", 0660, 0660},
  };
  // The umask holds for the whole process, so the old one is kept to be put back. 022 still lets
  // everyone read a new file, so 0600 must come from the opening itself.
  const mode_t umask_before = ::umask(022);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    db_test::TempDir dir;
    const std::string path = dir.File("velumo.db");
    if (c.existing) {
      // Creates an empty file, which SQLite fills like a new one. The mode needs its own chmod
      // because the umask would turn 0660 into 0640 at creation.
      std::ofstream(path).close();
      ASSERT_EQ(::chmod(path.c_str(), *c.existing), 0);
    }
    testing::internal::CaptureStderr();
    auto database = NewDatabase(path);
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(database.ok()) << database.error().message;
    EXPECT_EQ(ModeOf(path), c.want);

    // The journal exists only while a change is pending, so its mode is read between the insert
    // and the commit, which deletes it.
    auto tx = Transaction::Begin(*(*database)->DB);
    ASSERT_TRUE(tx.ok());
    ASSERT_TRUE(tx->Exec("INSERT INTO vehicles (name) VALUES ('Golf')").ok());
    EXPECT_EQ(ModeOf(path + "-journal"), c.want);  // written before the first change
    ASSERT_TRUE(tx->Commit().ok());
    EXPECT_FALSE(std::filesystem::exists(path + "-journal"));
  }
  ::umask(umask_before);
}

}  // namespace
}  // namespace db
