// The yardsticks for the store's share of the log endpoints: the statements that
// GET /api/logs and POST /api/logs run, executed directly on the SQLite C API with the
// connection settings of velumo's store and nothing else around them.
//
//   velumo_yardstick_sqlite reads FILE SECONDS THREADS
//     Each thread opens its own connection and prepares the three statements of
//     GET /api/logs?limit=50 once (count, page of 50 with its joins newest first, cost
//     summary), then runs rounds of all three, reading every column of every row, for
//     SECONDS. Prints "rounds_per_s N" (all threads together).
//
//   velumo_yardstick_sqlite writes FILE SECONDS [VEHICLE_ID [ODOMETER_START]]
//     One connection runs the transaction of POST /api/logs in a loop for SECONDS
//     (BEGIN; fuel unit lookup; insert; odometer read; raise when higher; COMMIT) with a
//     rising odometer, so that every round raises the reading. Prints "tx_per_s N".
//
// Connection settings as in the store: read-write, serialized threading mode, busy
// time-out 5000 ms, locking mode NORMAL, synchronous NORMAL, foreign keys on, journal
// mode DELETE.

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kCountLogs = "SELECT COUNT(*) FROM logs l ";
constexpr const char* kSelectLogPage =
    "SELECT l.id, l.vehicle_id, l.fuel_id, l.log_type, l.odometer, l.datetime, l.cost, "
    "l.quantity, l.unit, l.note, l.created_at, v.name, f.id, f.name, f.unit FROM logs l JOIN "
    "vehicles v ON l.vehicle_id = v.id LEFT JOIN fuels f ON l.fuel_id = f.id  ORDER BY l.id "
    "DESC LIMIT ? OFFSET ?";
constexpr const char* kSelectCostSummary =
    "SELECT COALESCE(SUM(CASE WHEN log_type = 'tankung' THEN cost ELSE 0 END), 0), "
    "COALESCE(SUM(CASE WHEN log_type = 'wartung' THEN cost ELSE 0 END), 0), "
    "COALESCE(SUM(CASE WHEN log_type = 'reparatur' THEN cost ELSE 0 END), 0), "
    "COALESCE(SUM(CASE WHEN log_type = 'notiz' THEN cost ELSE 0 END), 0) FROM logs l ";

constexpr const char* kSelectFuelUnit = "SELECT unit FROM fuels WHERE id = ?";
constexpr const char* kInsertLog =
    "INSERT INTO logs (vehicle_id, fuel_id, log_type, odometer, datetime, cost, quantity, unit, "
    "note, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, CURRENT_TIMESTAMP)";
constexpr const char* kSelectCurrentOdometer = "SELECT current_odometer FROM vehicles WHERE id = ?";
constexpr const char* kUpdateOdometer =
    "UPDATE vehicles SET current_odometer = ?, updated_at = CURRENT_TIMESTAMP WHERE id = ?";

[[noreturn]] void Die(sqlite3* db, const char* what) {
  std::fprintf(stderr, "yardstick_sqlite: %s: %s\n", what,
               db != nullptr ? sqlite3_errmsg(db) : "out of memory");
  std::exit(1);
}

sqlite3* OpenConnection(const char* path) {
  sqlite3* db = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI | SQLITE_OPEN_FULLMUTEX;
  if (sqlite3_open_v2(path, &db, flags, nullptr) != SQLITE_OK) Die(db, "open");
  sqlite3_busy_timeout(db, 5000);
  const char* setup =
      "PRAGMA locking_mode = NORMAL; PRAGMA synchronous = NORMAL; PRAGMA foreign_keys = ON; "
      "PRAGMA journal_mode = DELETE;";
  if (sqlite3_exec(db, setup, nullptr, nullptr, nullptr) != SQLITE_OK) Die(db, "settings");
  return db;
}

sqlite3_stmt* Prepare(sqlite3* db, const char* sql) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) {
    Die(db, sql);
  }
  return stmt;
}

// Steps through every row and copies out every column by its storage class, as a reader
// building records would. Gives the number of rows.
int64_t ReadAll(sqlite3* db, sqlite3_stmt* stmt, std::vector<std::string>& texts, double& reals,
                int64_t& integers) {
  int64_t rows = 0;
  const int columns = sqlite3_column_count(stmt);
  for (;;) {
    const int rc = sqlite3_step(stmt);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) Die(db, "step");
    ++rows;
    for (int c = 0; c < columns; ++c) {
      switch (sqlite3_column_type(stmt, c)) {
        case SQLITE_INTEGER:
          integers += sqlite3_column_int64(stmt, c);
          break;
        case SQLITE_FLOAT:
          reals += sqlite3_column_double(stmt, c);
          break;
        case SQLITE_TEXT: {
          const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
          texts.emplace_back(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, c)));
          break;
        }
        default:
          break;
      }
    }
  }
  sqlite3_reset(stmt);
  return rows;
}

int RunReads(const char* path, double seconds, int threads) {
  std::atomic<int64_t> rounds{0};
  std::atomic<int64_t> page_rows{0};
  const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
  auto worker = [&] {
    sqlite3* db = OpenConnection(path);
    sqlite3_stmt* count = Prepare(db, kCountLogs);
    sqlite3_stmt* page = Prepare(db, kSelectLogPage);
    sqlite3_stmt* summary = Prepare(db, kSelectCostSummary);
    std::vector<std::string> texts;
    double reals = 0;
    int64_t integers = 0;
    int64_t done = 0;
    int64_t rows = 0;
    while (Clock::now() < deadline) {
      texts.clear();
      ReadAll(db, count, texts, reals, integers);
      sqlite3_bind_int64(page, 1, 50);
      sqlite3_bind_int64(page, 2, 0);
      rows += ReadAll(db, page, texts, reals, integers);
      ReadAll(db, summary, texts, reals, integers);
      ++done;
    }
    rounds += done;
    page_rows += rows;
    sqlite3_finalize(count);
    sqlite3_finalize(page);
    sqlite3_finalize(summary);
    sqlite3_close(db);
    // Keeps the reads from being optimised away.
    if (reals == -1.0 && integers == -1) std::puts("");
  };
  const auto start = Clock::now();
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) pool.emplace_back(worker);
  for (auto& t : pool) t.join();
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  if (rounds == 0 || page_rows / rounds != 50) {
    std::fprintf(stderr, "yardstick_sqlite: expected pages of 50 rows, got %lld rows in %lld\n",
                 static_cast<long long>(page_rows.load()), static_cast<long long>(rounds.load()));
    return 1;
  }
  std::printf("rounds_per_s %.1f\n", static_cast<double>(rounds) / elapsed);
  return 0;
}

void StepDone(sqlite3* db, sqlite3_stmt* stmt, const char* what) {
  if (sqlite3_step(stmt) != SQLITE_DONE) Die(db, what);
  sqlite3_reset(stmt);
}

int RunWrites(const char* path, double seconds, int64_t vehicle_id, double odometer) {
  sqlite3* db = OpenConnection(path);
  sqlite3_stmt* begin = Prepare(db, "BEGIN");
  sqlite3_stmt* commit = Prepare(db, "COMMIT");
  sqlite3_stmt* fuel_unit = Prepare(db, kSelectFuelUnit);
  sqlite3_stmt* insert = Prepare(db, kInsertLog);
  sqlite3_stmt* reading = Prepare(db, kSelectCurrentOdometer);
  sqlite3_stmt* update = Prepare(db, kUpdateOdometer);

  const std::string_view log_type = "tankung";
  const std::string_view datetime = "2024-05-01 10:00:00";
  int64_t done = 0;
  int64_t raised = 0;
  const auto start = Clock::now();
  const auto deadline = start + std::chrono::duration<double>(seconds);
  while (Clock::now() < deadline) {
    odometer += 1;
    StepDone(db, begin, "BEGIN");

    sqlite3_bind_int64(fuel_unit, 1, 0);
    if (sqlite3_step(fuel_unit) != SQLITE_ROW) Die(db, "get fuel unit");
    const auto* unit_text = reinterpret_cast<const char*>(sqlite3_column_text(fuel_unit, 0));
    std::string unit(unit_text, static_cast<std::size_t>(sqlite3_column_bytes(fuel_unit, 0)));
    sqlite3_reset(fuel_unit);

    sqlite3_bind_int64(insert, 1, vehicle_id);
    sqlite3_bind_int64(insert, 2, 0);
    sqlite3_bind_text(insert, 3, log_type.data(), static_cast<int>(log_type.size()), SQLITE_STATIC);
    sqlite3_bind_double(insert, 4, odometer);
    sqlite3_bind_text(insert, 5, datetime.data(), static_cast<int>(datetime.size()), SQLITE_STATIC);
    sqlite3_bind_double(insert, 6, 70);
    sqlite3_bind_double(insert, 7, 40);
    sqlite3_bind_text(insert, 8, unit.data(), static_cast<int>(unit.size()), SQLITE_STATIC);
    sqlite3_bind_text(insert, 9, "", 0, SQLITE_STATIC);
    StepDone(db, insert, "insert log");
    if (sqlite3_last_insert_rowid(db) <= 0) Die(db, "last insert id");

    sqlite3_bind_int64(reading, 1, vehicle_id);
    if (sqlite3_step(reading) != SQLITE_ROW) Die(db, "get current odometer");
    const double current = sqlite3_column_double(reading, 0);
    sqlite3_reset(reading);

    if (odometer > current) {
      sqlite3_bind_double(update, 1, odometer);
      sqlite3_bind_int64(update, 2, vehicle_id);
      StepDone(db, update, "update odometer");
      ++raised;
    }
    StepDone(db, commit, "COMMIT");
    ++done;
  }
  const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  for (sqlite3_stmt* stmt : {begin, commit, fuel_unit, insert, reading, update}) {
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
  if (raised != done) {
    std::fprintf(stderr, "yardstick_sqlite: %lld of %lld transactions raised the odometer\n",
                 static_cast<long long>(raised), static_cast<long long>(done));
  }
  std::printf("tx_per_s %.1f\n", static_cast<double>(done) / elapsed);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 5 && std::strcmp(argv[1], "reads") == 0) {
    return RunReads(argv[2], std::atof(argv[3]), std::atoi(argv[4]));
  }
  if (argc >= 4 && std::strcmp(argv[1], "writes") == 0) {
    const int64_t vehicle = argc > 4 ? std::atoll(argv[4]) : 1;
    const double odometer = argc > 5 ? std::atof(argv[5]) : 5e6;
    return RunWrites(argv[2], std::atof(argv[3]), vehicle, odometer);
  }
  std::fprintf(stderr,
               "usage: %s reads FILE SECONDS THREADS\n"
               "       %s writes FILE SECONDS [VEHICLE_ID [ODOMETER_START]]\n",
               argv[0], argv[0]);
  return 2;
}
