#include "db/schema_steps.h"

#include <cstdint>
#include <string>
#include <utility>

#include "base/log.h"
#include "db/values.h"

namespace db {

// How to add storage: append one entry, with the next version and SQL that only adds.
//
//   {1, "vehicle readings",
//    "CREATE TABLE IF NOT EXISTS vehicle_readings (\n"
//    "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
//    "    vehicle_id INTEGER NOT NULL REFERENCES vehicles(id),\n"
//    "    ...\n"
//    ");\n"
//    "CREATE INDEX IF NOT EXISTS vehicle_readings_vehicle ON vehicle_readings (vehicle_id);"},
//
// The rules, so that every file opens in every build:
// - Only CREATE TABLE IF NOT EXISTS and CREATE [UNIQUE] INDEX IF NOT EXISTS (indexes on
//   the three seed tables too). Never ALTER, DROP, rebuild or rename a table, never
//   change the rows of fuels, vehicles or logs: an older build still opens a newer file
//   and reads and writes those tables exactly as the schema script has them.
// - New tables may reference the seed tables; the seed tables never learn of them, so
//   an older build that writes a vehicle or an entry must not be stopped by a new table
//   (no triggers on the seed tables).
// - Never edit or renumber a step once it has been released: a file records only the
//   number of the last step it has had. A later change is a new step.
// - No BEGIN, COMMIT or ROLLBACK inside a step: each runs in a transaction of its own.
// - The new code must cope with rows that an older build never wrote there: a vehicle
//   or an entry added by an older build has no row in a new table.
const std::vector<SchemaStep> kSchemaSteps = {
    // A refuel's markers, kept only for the entries whose markers differ from "filled to
    // full, nothing missed before": every other entry, and every entry an older build
    // writes, reads as that. An entry's row goes with it.
    {1, "log marks",
     "CREATE TABLE IF NOT EXISTS log_marks (\n"
     "    log_id INTEGER PRIMARY KEY REFERENCES logs(id) ON DELETE CASCADE,\n"
     "    full_tank INTEGER NOT NULL DEFAULT 1,\n"
     "    missed_before INTEGER NOT NULL DEFAULT 0\n"
     ");"},
    // The reading each vehicle was given by hand, so that its current_odometer can be set
    // again from it and its entries when an entry is corrected or removed
    // (model/reading.h). A vehicle without a row here has never been changed since.
    {2, "vehicle readings",
     "CREATE TABLE IF NOT EXISTS vehicle_readings (\n"
     "    vehicle_id INTEGER PRIMARY KEY REFERENCES vehicles(id),\n"
     "    hand_odometer REAL NOT NULL\n"
     ");"},
    // What is due on a vehicle, by date and/or by reading (model/reminder.h). Its rows go
    // with the vehicle, also when an older build removes it. The timestamps and dates are
    // TEXT, not DATETIME, so that they read back exactly as written ("YYYY-MM-DD ...")
    // rather than by the date rule. last_log_id names no table: an entry may be removed
    // without asking its reminder.
    {3, "reminders",
     "CREATE TABLE IF NOT EXISTS reminders (\n"
     "    id INTEGER PRIMARY KEY AUTOINCREMENT,\n"
     "    vehicle_id INTEGER NOT NULL REFERENCES vehicles(id) ON DELETE CASCADE,\n"
     "    title TEXT NOT NULL,\n"
     "    log_type TEXT NOT NULL DEFAULT 'wartung',\n"
     "    due_date TEXT,\n"
     "    due_odometer REAL,\n"
     "    repeat_months INTEGER,\n"
     "    repeat_km REAL,\n"
     "    note TEXT NOT NULL DEFAULT '',\n"
     "    soon_days INTEGER NOT NULL DEFAULT 30,\n"
     "    soon_km REAL NOT NULL DEFAULT 1000,\n"
     "    closed_at TEXT,\n"
     "    last_log_id INTEGER,\n"
     "    created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,\n"
     "    updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP\n"
     ");\n"
     "CREATE INDEX IF NOT EXISTS reminders_vehicle ON reminders (vehicle_id);"},
    // The logbook's settings shared by its devices (model/settings.h), one row per setting
    // chosen, by name, so that a later setting needs no step of its own.
    {4, "logbook settings",
     "CREATE TABLE IF NOT EXISTS logbook_settings (\n"
     "    name TEXT PRIMARY KEY,\n"
     "    value TEXT NOT NULL\n"
     ");"},
};

namespace {

Result<int64_t> FileVersion(Pool& pool) {
  int64_t version = 0;
  auto read =
      QueryRow(pool, "PRAGMA user_version", {}, [&](const Row& row) { return Scan(row, version); });
  if (!read.ok()) return std::move(read).error();
  return version;
}

Result<int64_t> FileVersion(Transaction& tx) {
  int64_t version = 0;
  auto read =
      tx.QueryRow("PRAGMA user_version", {}, [&](const Row& row) { return Scan(row, version); });
  if (!read.ok()) return std::move(read).error();
  return version;
}

Result<void> SetFileVersion(Transaction& tx, int64_t version) {
  // A pragma takes no bound values; the version is a number of this build.
  return tx.ExecScript("PRAGMA user_version = " + std::to_string(version));
}

void LogApplied(const SchemaStep& step) {
  base::LogLine("Schema step " + std::to_string(step.version) +
                " applied: " + std::string(step.name));
}

// One step and the version it brings, in one transaction. The version is read again
// inside it, so that a step that another process applied meanwhile is not run twice.
Result<bool> ApplyStep(Pool& pool, const SchemaStep& step) {
  auto tx = Transaction::Begin(pool);
  if (!tx.ok()) return std::move(tx).error();
  auto version = FileVersion(*tx);
  if (!version.ok()) return std::move(version).error();
  if (*version >= step.version) return false;  // rolled back, nothing written
  if (auto ran = tx->ExecScript(step.sql); !ran.ok()) return std::move(ran).error();
  if (auto bumped = SetFileVersion(*tx, step.version); !bumped.ok()) {
    return std::move(bumped).error();
  }
  if (auto committed = tx->Commit(); !committed.ok()) return std::move(committed).error();
  return true;
}

}  // namespace

Result<void> ApplySchemaSteps(Transaction& tx, std::span<const SchemaStep> steps) {
  auto version = FileVersion(tx);
  if (!version.ok()) return base::Wrap("schema version: ", version.error());
  int64_t reached = *version;
  for (const SchemaStep& step : steps) {
    if (step.version <= reached) continue;
    if (auto ran = tx.ExecScript(step.sql); !ran.ok()) {
      return base::Wrap("schema step " + std::to_string(step.version) + ": ", ran.error());
    }
    reached = step.version;
    LogApplied(step);
  }
  if (reached == *version) return base::Ok();
  return SetFileVersion(tx, reached);
}

Result<void> ApplySchemaSteps(Pool& pool, std::span<const SchemaStep> steps) {
  auto version = FileVersion(pool);
  if (!version.ok()) return base::Wrap("schema version: ", version.error());
  for (const SchemaStep& step : steps) {
    if (step.version <= *version) continue;
    auto applied = ApplyStep(pool, step);
    if (!applied.ok()) {
      return base::Wrap("schema step " + std::to_string(step.version) + ": ", applied.error());
    }
    if (*applied) LogApplied(step);
  }
  return base::Ok();
}

}  // namespace db
