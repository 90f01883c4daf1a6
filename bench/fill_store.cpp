// Fills a store file for the benchmarks: vehicles and log entries of all four kinds,
// written straight into the tables that velumo created (schema and fuel seed already in
// place: start the server once in the directory first).
//
//   velumo_fill_store FILE VEHICLES ENTRIES [TIMES]
//
// Entries go to the vehicles in turn. Each vehicle's odometer rises with every entry;
// entry times are texts of the store's form ("2019-01-01 06:00:00"), six hours apart, so
// they are distinct and rise with the id. TIMES makes some of them equal instead:
// "distinct" (the default), "one-tie" (the middle entry gets the time of the one before
// it), "ten-per-time" (ten entries in a row share one time) or "all-equal" (every entry
// has the first entry's time). About two thirds of the entries are refuels
// with the vehicle's fuel id, quantity and the fuel's unit; the rest are maintenance,
// repairs and notes. Each vehicle's current odometer ends at its highest reading.

#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Fuel {
  int64_t id;
  const char* unit;
};

// The seeded fuels a vehicle may use, by vehicle number.
constexpr Fuel kFuels[] = {{0, "L"}, {1, "L"}, {2, "L"}, {4, "kWh"}, {1, "L"}};

bool Check(sqlite3* db, int rc, const char* what) {
  if (rc == SQLITE_OK || rc == SQLITE_DONE || rc == SQLITE_ROW) return true;
  std::fprintf(stderr, "fill_store: %s: %s\n", what, sqlite3_errmsg(db));
  return false;
}

// The date of `days` after 1970-01-01 (proleptic Gregorian).
void CivilFromDays(int64_t days, int& year, unsigned& month, unsigned& day) {
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto doe = static_cast<unsigned>(days - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = doy - (153 * mp + 2) / 5 + 1;
  month = mp < 10 ? mp + 3 : mp - 9;
  year = static_cast<int>(static_cast<int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0));
}

// "YYYY-MM-DD HH:MM:SS" for `hours` after 2019-01-01 00:00:00.
std::string DatetimeText(int64_t hours) {
  constexpr int64_t kStartDays = 17897;  // 2019-01-01
  int year = 0;
  unsigned month = 0;
  unsigned day = 0;
  CivilFromDays(kStartDays + hours / 24, year, month, day);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:00:00", year, month, day,
                static_cast<int>(hours % 24));
  return text;
}

// The time slot of entry i under the TIMES argument; -1 for an unknown word.
int64_t TimeSlot(const std::string& times, int64_t i, int64_t entries) {
  if (times == "distinct") return i;
  if (times == "one-tie") return i == entries / 2 && i > 0 ? i - 1 : i;
  if (times == "ten-per-time") return i / 10;
  if (times == "all-equal") return 0;
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr,
                 "usage: %s FILE VEHICLES ENTRIES [distinct|one-tie|ten-per-time|all-equal]\n",
                 argv[0]);
    return 2;
  }
  const int vehicles = std::atoi(argv[2]);
  const int64_t entries = std::atoll(argv[3]);
  const std::string times = argc == 5 ? argv[4] : "distinct";
  if (vehicles < 1 || entries < 0) {
    std::fprintf(stderr, "fill_store: need at least one vehicle\n");
    return 2;
  }
  if (TimeSlot(times, 0, entries) < 0) {
    std::fprintf(stderr, "fill_store: unknown TIMES %s\n", times.c_str());
    return 2;
  }

  sqlite3* db = nullptr;
  if (sqlite3_open_v2(argv[1], &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "fill_store: cannot open %s: %s\n", argv[1], sqlite3_errmsg(db));
    sqlite3_close(db);
    return 1;
  }
  bool ok = Check(
      db, sqlite3_exec(db, "PRAGMA foreign_keys = ON; BEGIN", nullptr, nullptr, nullptr), "begin");

  sqlite3_stmt* vehicle = nullptr;
  sqlite3_stmt* log = nullptr;
  sqlite3_stmt* odometer = nullptr;
  ok = ok && Check(db,
                   sqlite3_prepare_v2(db,
                                      "INSERT INTO vehicles (name, manufacturer, model, fuel_id, "
                                      "year, license_plate, power_kw) VALUES (?, ?, ?, ?, ?, ?, ?)",
                                      -1, &vehicle, nullptr),
                   "prepare vehicle insert");
  ok = ok && Check(db,
                   sqlite3_prepare_v2(db,
                                      "INSERT INTO logs (vehicle_id, fuel_id, log_type, odometer, "
                                      "datetime, cost, quantity, unit, note, created_at) VALUES "
                                      "(?, ?, ?, ?, ?, ?, ?, ?, ?, CURRENT_TIMESTAMP)",
                                      -1, &log, nullptr),
                   "prepare log insert");
  ok = ok && Check(db,
                   sqlite3_prepare_v2(db,
                                      "UPDATE vehicles SET current_odometer = ?, updated_at = "
                                      "CURRENT_TIMESTAMP WHERE id = ?",
                                      -1, &odometer, nullptr),
                   "prepare odometer update");

  std::vector<int64_t> ids;
  for (int v = 0; ok && v < vehicles; ++v) {
    const std::string name = "Fahrzeug " + std::to_string(v + 1);
    const std::string plate = "B-VL " + std::to_string(1000 + v);
    sqlite3_bind_text(vehicle, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(vehicle, 2, "Hersteller", -1, SQLITE_STATIC);
    sqlite3_bind_text(vehicle, 3, "Modell", -1, SQLITE_STATIC);
    sqlite3_bind_int64(vehicle, 4, kFuels[v % 5].id);
    sqlite3_bind_int64(vehicle, 5, 2015 + v % 10);
    sqlite3_bind_text(vehicle, 6, plate.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_double(vehicle, 7, 85.5 + v);
    ok = Check(db, sqlite3_step(vehicle), "insert vehicle");
    sqlite3_reset(vehicle);
    ids.push_back(sqlite3_last_insert_rowid(db));
  }

  static const char* const kOtherKinds[] = {"wartung", "reparatur", "notiz"};
  std::vector<double> readings(ids.size(), 10000.0);
  for (int64_t i = 0; ok && i < entries; ++i) {
    const auto v = static_cast<std::size_t>(i % vehicles);
    const Fuel& fuel = kFuels[v % 5];
    readings[v] += 350.0 + static_cast<double>((i * 37) % 200);
    const int64_t pick = i % 9;
    const bool refuel = pick < 6;
    const std::string when = DatetimeText(TimeSlot(times, i, entries) * 6);
    sqlite3_bind_int64(log, 1, ids[v]);
    if (refuel) {
      const double quantity = 30.0 + static_cast<double>((i * 13) % 250) / 10.0;
      sqlite3_bind_int64(log, 2, fuel.id);
      sqlite3_bind_text(log, 3, "tankung", -1, SQLITE_STATIC);
      sqlite3_bind_double(log, 6, quantity * 1.79);
      sqlite3_bind_double(log, 7, quantity);
      sqlite3_bind_text(log, 8, fuel.unit, -1, SQLITE_STATIC);
      sqlite3_bind_text(log, 9, "", -1, SQLITE_STATIC);
    } else {
      sqlite3_bind_null(log, 2);
      sqlite3_bind_text(log, 3, kOtherKinds[(pick - 6) % 3], -1, SQLITE_STATIC);
      sqlite3_bind_double(log, 6, pick == 8 ? 0.0 : 120.0 + static_cast<double>(i % 400));
      sqlite3_bind_double(log, 7, 0.0);
      sqlite3_bind_null(log, 8);
      sqlite3_bind_text(log, 9, "Inspektion und Reifenwechsel beim Haendler", -1, SQLITE_STATIC);
    }
    sqlite3_bind_double(log, 4, readings[v]);
    sqlite3_bind_text(log, 5, when.c_str(), -1, SQLITE_TRANSIENT);
    ok = Check(db, sqlite3_step(log), "insert log");
    sqlite3_reset(log);
  }

  for (std::size_t v = 0; ok && v < ids.size(); ++v) {
    sqlite3_bind_double(odometer, 1, readings[v]);
    sqlite3_bind_int64(odometer, 2, ids[v]);
    ok = Check(db, sqlite3_step(odometer), "update odometer");
    sqlite3_reset(odometer);
  }

  sqlite3_finalize(vehicle);
  sqlite3_finalize(log);
  sqlite3_finalize(odometer);
  ok = ok && Check(db, sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), "commit");
  sqlite3_close(db);
  if (!ok) return 1;
  std::printf("filled %s: %d vehicles, %lld entries, times %s\n", argv[1], vehicles,
              static_cast<long long>(entries), times.c_str());
  return 0;
}
