// The schema steps: which steps a file gets, that a step is applied whole or not at all,
// and the rules that the steps of this build keep.
#include "db/schema_steps.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cctype>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "db/log_records.h"
#include "db/temp_dir.h"
#include "db/values.h"

namespace db {
namespace {

const SchemaStep kStepA = {1, "table a", "CREATE TABLE IF NOT EXISTS a (x INTEGER);"};
// Two statements, the second naming the table of the first.
const SchemaStep kStepB = {2, "table b",
                           "CREATE TABLE IF NOT EXISTS b (y TEXT);\n"
                           "CREATE INDEX IF NOT EXISTS b_y ON b (y);\n"};
const SchemaStep kBrokenB = {2, "broken b",
                             "CREATE TABLE IF NOT EXISTS b (y TEXT);\n"
                             "CREATE INDEX IF NOT EXISTS b_z ON b (z);\n"};

struct StepCase {
  std::string name;
  int64_t file_version;               // the version the file has before
  std::vector<std::string> existing;  // statements run on the file before
  std::vector<SchemaStep> steps;
  std::optional<std::string> failure;
  int64_t want_version;
  std::vector<std::string> want_objects;  // tables and indexes besides the seed's
  std::vector<std::string> want_log;
};

void PrintTo(const StepCase& c, std::ostream* os) { *os << c.name; }

int64_t Version(Pool& pool) {
  int64_t version = -1;
  EXPECT_TRUE(QueryRow(pool, "PRAGMA user_version", {}, [&](const Row& row) {
                return Scan(row, version);
              }).ok());
  return version;
}

std::vector<std::string> Objects(Pool& pool) {
  std::vector<std::string> names;
  auto read =
      Query(pool, "SELECT name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY name", {},
            [&](const Row& row) {
              names.emplace_back();
              return Scan(row, names.back());
            });
  EXPECT_TRUE(read.ok()) << read.error().message;
  return names;
}

class DbSchemaSteps : public testing::TestWithParam<StepCase> {};

TEST_P(DbSchemaSteps, ApplyOnlyWhatTheFileLacks) {
  const StepCase& c = GetParam();
  db_test::TempDir dir;
  auto pool = std::move(Pool::Open(dir.File("steps.db"))).value();
  for (const std::string& sql : c.existing) ASSERT_TRUE(Exec(*pool, sql).ok()) << sql;
  ASSERT_TRUE(Exec(*pool, "PRAGMA user_version = " + std::to_string(c.file_version)).ok());

  testing::internal::CaptureStderr();
  auto applied = ApplySchemaSteps(*pool, c.steps);
  std::string log = testing::internal::GetCapturedStderr();
  if (c.failure) {
    ASSERT_FALSE(applied.ok());
    EXPECT_EQ(applied.error().message, *c.failure);
  } else {
    EXPECT_TRUE(applied.ok()) << applied.error().message;
  }
  EXPECT_EQ(Version(*pool), c.want_version);
  EXPECT_EQ(Objects(*pool), c.want_objects);
  EXPECT_EQ(db_test::LogRecords(log), c.want_log);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DbSchemaSteps,
    testing::Values(StepCase{"FreshFileGetsEveryStep",
                             0,
                             {},
                             {kStepA, kStepB},
                             std::nullopt,
                             2,
                             {"a", "b", "b_y"},
                             {"Schema step 1 applied: table a", "Schema step 2 applied: table b"}},
                    StepCase{"OlderFileGetsOnlyTheLaterSteps",
                             1,
                             {"CREATE TABLE a (x INTEGER, kept_as_it_was TEXT)"},
                             {kStepA, kStepB},
                             std::nullopt,
                             2,
                             {"a", "b", "b_y"},
                             {"Schema step 2 applied: table b"}},
                    StepCase{"FileOfThisBuildIsLeftAloneAndNothingLogged",
                             2,
                             {},
                             {kStepA, kStepB},
                             std::nullopt,
                             2,
                             {},
                             {}},
                    StepCase{"FileOfANewerBuildIsLeftAlone",
                             7,
                             {"CREATE TABLE from_a_newer_build (z)"},
                             {kStepA, kStepB},
                             std::nullopt,
                             7,
                             {"from_a_newer_build"},
                             {}},
                    // The step's first statement is undone with the second; the step before stays.
                    StepCase{"FailingStepLeavesVersionAndTablesAsBefore",
                             0,
                             {},
                             {kStepA, kBrokenB, SchemaStep{3, "never", "CREATE TABLE c (x);"}},
                             "schema step 2: no such column: z",
                             1,
                             {"a"},
                             {"Schema step 1 applied: table a"}}),
    [](const auto& info) { return info.param.name; });

// The statements of `sql`, each with its ";", split where SQLite sees a statement end.
std::vector<std::string> Statements(std::string_view sql) {
  std::vector<std::string> statements;
  std::string current;
  for (char c : sql) {
    current.push_back(c);
    if (c == ';' && sqlite3_complete(current.c_str())) {
      statements.push_back(current);
      current.clear();
    }
  }
  for (char c : current) {
    if (!std::isspace(static_cast<unsigned char>(c))) {
      statements.push_back(current);  // a statement without its ";"
      break;
    }
  }
  return statements;
}

// The steps of this build number from 1 without gaps and only add tables and indexes,
// so that an older build still opens a file they were applied to.
TEST(DbSchemaStepList, NumbersInOrderAndOnlyAddsStorage) {
  int version = 0;
  for (const SchemaStep& step : kSchemaSteps) {
    SCOPED_TRACE(step.name);
    EXPECT_EQ(step.version, ++version);
    EXPECT_FALSE(step.name.empty());
    std::vector<std::string> statements = Statements(step.sql);
    EXPECT_FALSE(statements.empty());
    for (const std::string& statement : statements) {
      std::string words;  // upper case, runs of white space as one space
      for (char c : statement) {
        if (std::isspace(static_cast<unsigned char>(c))) {
          if (!words.empty() && words.back() != ' ') words.push_back(' ');
        } else {
          words.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
        }
      }
      EXPECT_TRUE(words.starts_with("CREATE TABLE IF NOT EXISTS ") ||
                  words.starts_with("CREATE INDEX IF NOT EXISTS ") ||
                  words.starts_with("CREATE UNIQUE INDEX IF NOT EXISTS "))
          << statement;
      EXPECT_TRUE(words.ends_with(";")) << statement;
    }
  }
}

}  // namespace
}  // namespace db
