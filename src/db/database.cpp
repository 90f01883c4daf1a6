#include "db/database.h"

#include <string>
#include <utility>

#include "base/log.h"
#include "db/schema_steps.h"
#include "db/values.h"

namespace db {

const std::vector<FuelType> DefaultFuelTypes = {
    {0, "Diesel", "L"}, {1, "Benzin", "L"}, {2, "LPG", "L"}, {3, "CNG", "L"}, {4, "Strom", "kWh"},
};

const std::string_view migrationSQL = R"sql(-- Fuel Types
CREATE TABLE IF NOT EXISTS fuels (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name VARCHAR(50) NOT NULL UNIQUE,
    unit VARCHAR(10) NOT NULL
);

-- Vehicles
CREATE TABLE IF NOT EXISTS vehicles (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name VARCHAR(100) NOT NULL,
    manufacturer VARCHAR(100),
    model VARCHAR(100),
    fuel_id INTEGER,
    year INTEGER,
    description TEXT,
    purchase_date DATE,
    license_plate VARCHAR(20),
    weight_kg REAL,
    power_kw REAL,
    max_odometer REAL,
    current_odometer REAL DEFAULT 0,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    updated_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    FOREIGN KEY (fuel_id) REFERENCES fuels(id)
);

-- Logbook
CREATE TABLE IF NOT EXISTS logs (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    vehicle_id INTEGER NOT NULL,
    fuel_id INTEGER,
    log_type VARCHAR(20) NOT NULL,
    odometer REAL,
    datetime DATETIME NOT NULL,
    cost REAL,
    quantity REAL,
    unit VARCHAR(10),
    note TEXT,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP,
    FOREIGN KEY (vehicle_id) REFERENCES vehicles(id),
    FOREIGN KEY (fuel_id) REFERENCES fuels(id)
);
)sql";

namespace {

constexpr std::string_view kSeedFuelSQL =
    "INSERT OR IGNORE INTO fuels (id, name, unit) VALUES (?, ?, ?)";
// Statements longer than this are logged cut, with "...".
constexpr std::size_t kLoggedStatementBytes = 80;

std::string_view TrimSpace(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\v\f\r";
  std::size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  std::size_t last = text.find_last_not_of(kSpace);
  return text.substr(first, last - first + 1);
}

}  // namespace

namespace {

// The script without its whole comment lines, statement by statement through `exec`; a
// "--" after other text on a line stays.
template <class ExecFn>
Result<void> RunMigrationsWith(std::string_view script, const ExecFn& exec) {
  std::string buffer;
  for (std::size_t start = 0;;) {
    std::size_t end = script.find('\n', start);
    std::string_view line = script.substr(start, end == std::string_view::npos ? end : end - start);
    if (!TrimSpace(line).starts_with("--")) {
      buffer.append(line);
      buffer.push_back('\n');
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }

  int count = 0;
  std::string_view rest = buffer;
  for (;;) {
    std::size_t end = rest.find(';');
    std::string_view statement = TrimSpace(rest.substr(0, end));
    if (!statement.empty()) {
      ++count;
      std::string display(statement.substr(0, kLoggedStatementBytes));
      if (statement.size() > kLoggedStatementBytes) display += "...";
      base::LogLine("  [" + std::to_string(count) + "] " + display);
      if (auto done = exec(statement); !done.ok()) {
        return base::Wrap("exec migration stmt " + std::to_string(count) + ": ", done.error());
      }
    }
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  base::LogLine("Migrations completed successfully (" + std::to_string(count) + " statements)");
  return base::Ok();
}

// True for a file that holds nothing yet: no table, no schema step.
Result<bool> IsEmptyStore(Pool& pool) {
  int64_t objects = 0;
  auto read = QueryRow(pool, "SELECT COUNT(*) FROM sqlite_master", {},
                       [&](const Row& row) { return Scan(row, objects); });
  if (!read.ok()) return std::move(read).error();
  return objects == 0;
}

// A new file gets the schema script, the seed and every schema step in one transaction:
// one commit to the disk instead of one for each table and step.
Result<void> LayOutNewStore(Pool& pool) {
  auto tx = Transaction::Begin(pool);
  if (!tx.ok()) return std::move(tx).error();
  if (auto migrated = RunMigrations(*tx); !migrated.ok()) return migrated;
  if (auto seeded = SeedFuelTypes(*tx); !seeded.ok()) return seeded;
  if (auto stepped = ApplySchemaSteps(*tx); !stepped.ok()) return stepped;
  return tx->Commit();
}

// An existing file: the script and the seed leave a complete file unchanged, and the
// steps it has had cost the read of its version.
Result<void> CompleteStore(Pool& pool) {
  if (auto migrated = RunMigrations(pool); !migrated.ok()) return migrated;
  {
    auto tx = Transaction::Begin(pool);
    if (!tx.ok()) return std::move(tx).error();
    if (auto seeded = SeedFuelTypes(*tx); !seeded.ok()) {
      (void)tx->Rollback();
      return seeded;
    }
    if (auto committed = tx->Commit(); !committed.ok()) return committed;
  }
  return ApplySchemaSteps(pool);
}

}  // namespace

Result<void> RunMigrations(Pool& pool, std::string_view script) {
  return RunMigrationsWith(script,
                           [&pool](std::string_view statement) { return Exec(pool, statement); });
}

Result<void> RunMigrations(Transaction& tx, std::string_view script) {
  return RunMigrationsWith(script,
                           [&tx](std::string_view statement) { return tx.Exec(statement); });
}

Result<void> SeedFuelTypes(Transaction& tx) {
  for (const FuelType& fuel : DefaultFuelTypes) {
    const Value args[] = {fuel.ID, fuel.Name, fuel.Unit};
    if (auto inserted = tx.Exec(kSeedFuelSQL, args); !inserted.ok()) {
      return std::move(inserted).error();
    }
  }
  return base::Ok();
}

// Every failure below returns before `pool` is released, which closes it (and a
// transaction, declared later, is rolled back before that).
Result<std::unique_ptr<Database>> NewDatabase(const std::string& path) {
  auto opened = Pool::Open(path);
  if (!opened.ok()) return std::move(opened).error();
  std::unique_ptr<Pool> pool = std::move(opened).value();

  // Opens the first connection, which creates the file when it is missing.
  if (auto on = Exec(*pool, "PRAGMA foreign_keys = ON"); !on.ok()) return std::move(on).error();

  auto empty = IsEmptyStore(*pool);
  if (!empty.ok()) return std::move(empty).error();
  auto laid = *empty ? LayOutNewStore(*pool) : CompleteStore(*pool);
  if (!laid.ok()) return std::move(laid).error();

  auto database = std::make_unique<Database>();
  database->DB = std::move(pool);
  return database;
}

}  // namespace db
