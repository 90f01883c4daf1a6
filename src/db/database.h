// Opening the store: the schema script and its runner, the fuel seed, the schema steps.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "db/store.h"

namespace db {

// The store handle: created once at start-up, lives as long as the process.
struct Database {
  std::unique_ptr<Pool> DB;
};

struct FuelType {
  int64_t ID;
  std::string Name;
  std::string Unit;
};

extern const std::vector<FuelType> DefaultFuelTypes;

// The schema script, 1163 bytes.
extern const std::string_view migrationSQL;

// Opens the pool, turns on foreign keys, runs the schema script, seeds the fuels in one
// transaction, then applies the schema steps that the file lacks (schema_steps.h); a file
// without any table gets all of that in a single transaction. Every failure closes the
// pool and is returned unchanged (a step's with "schema step %d: ").
Result<std::unique_ptr<Database>> NewDatabase(const std::string& path);

// Runs `script` statement by statement, logging "  [%d] %s" for each (cut at 80 bytes
// with "...") and "Migrations completed successfully (%d statements)" at the end.
// A failing statement: "exec migration stmt %d: %w".
Result<void> RunMigrations(Pool& pool, std::string_view script = migrationSQL);
// The same inside `tx`: the statements commit or roll back with it.
Result<void> RunMigrations(Transaction& tx, std::string_view script = migrationSQL);

// Inserts DefaultFuelTypes with INSERT OR IGNORE; returns the first failure.
Result<void> SeedFuelTypes(Transaction& tx);

}  // namespace db
