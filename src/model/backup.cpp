#include "model/backup.h"

#include <array>
#include <string>

#include "db/values.h"

namespace model {
namespace {

constexpr std::array<std::string_view, 3> kFuelColumns = {"id", "name", "unit"};
constexpr std::array<std::string_view, 16> kVehicleColumns = {
    "id",           "name",         "manufacturer",     "model",         "fuel_id",
    "year",         "description",  "purchase_date",    "license_plate", "weight_kg",
    "power_kw",     "max_odometer", "current_odometer", "created_at",    "updated_at",
    "hand_odometer"};
// The entries' columns, then a refuel's markers (present only for a refuel that has them).
constexpr std::array<std::string_view, 13> kLogColumns = {
    "id",       "vehicle_id", "fuel_id", "log_type",   "odometer",  "datetime",     "cost",
    "quantity", "unit",       "note",    "created_at", "full_tank", "missed_before"};
constexpr size_t kLogOwnColumns = 11;
constexpr std::array<std::string_view, 15> kReminderColumns = {
    "id",           "vehicle_id",    "title",       "log_type",   "due_date",
    "due_odometer", "repeat_months", "repeat_km",   "note",       "soon_days",
    "soon_km",      "closed_at",     "last_log_id", "created_at", "updated_at"};

constexpr std::string_view kSelectFuels = "SELECT id, name, unit FROM fuels ORDER BY id";
constexpr std::string_view kSelectVehicles =
    "SELECT v.id, v.name, v.manufacturer, v.model, v.fuel_id, v.year, v.description, "
    "v.purchase_date, v.license_plate, v.weight_kg, v.power_kw, v.max_odometer, "
    "v.current_odometer, v.created_at, v.updated_at, r.hand_odometer FROM vehicles v "
    "LEFT JOIN vehicle_readings r ON r.vehicle_id = v.id ORDER BY v.id";
constexpr std::string_view kSelectLogs =
    "SELECT l.id, l.vehicle_id, l.fuel_id, l.log_type, l.odometer, l.datetime, l.cost, "
    "l.quantity, l.unit, l.note, l.created_at, m.full_tank, m.missed_before FROM logs l "
    "LEFT JOIN log_marks m ON m.log_id = l.id ORDER BY l.id";

constexpr std::string_view kSelectReminders =
    "SELECT id, vehicle_id, title, log_type, due_date, due_odometer, repeat_months, repeat_km, "
    "note, soon_days, soon_km, closed_at, last_log_id, created_at, updated_at FROM reminders "
    "ORDER BY id";
// A member left out of a backup takes the column's default.
constexpr std::string_view kInsertReminder =
    "INSERT INTO reminders (id, vehicle_id, title, log_type, due_date, due_odometer, "
    "repeat_months, repeat_km, note, soon_days, soon_km, closed_at, last_log_id, created_at, "
    "updated_at) VALUES (?, ?, ?, COALESCE(?, 'wartung'), ?, ?, ?, ?, COALESCE(?, ''), "
    "COALESCE(?, 30), COALESCE(?, 1000), ?, ?, COALESCE(?, CURRENT_TIMESTAMP), "
    "COALESCE(?, CURRENT_TIMESTAMP))";

constexpr std::string_view kCountHeld =
    "SELECT (SELECT COUNT(*) FROM vehicles) + (SELECT COUNT(*) FROM logs)";
constexpr std::string_view kAnyHeld =
    "SELECT EXISTS (SELECT 1 FROM vehicles) OR EXISTS (SELECT 1 FROM logs)";
constexpr std::string_view kDeleteFuels = "DELETE FROM fuels";
constexpr std::string_view kInsertFuel = "INSERT INTO fuels (id, name, unit) VALUES (?, ?, ?)";
constexpr std::string_view kInsertVehicle =
    "INSERT INTO vehicles (id, name, manufacturer, model, fuel_id, year, description, "
    "purchase_date, license_plate, weight_kg, power_kw, max_odometer, current_odometer, "
    "created_at, updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
constexpr std::string_view kInsertMarks =
    "INSERT INTO log_marks (log_id, full_tank, missed_before) VALUES (?, ?, ?)";
constexpr std::string_view kInsertReading =
    "INSERT INTO vehicle_readings (vehicle_id, hand_odometer) VALUES (?, ?)";
constexpr std::string_view kInsertLog =
    "INSERT INTO logs (id, vehicle_id, fuel_id, log_type, odometer, datetime, cost, quantity, "
    "unit, note, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

std::string_view SelectOf(const BackupTable& table) {
  if (&table == &kBackupFuels) return kSelectFuels;
  if (&table == &kBackupVehicles) return kSelectVehicles;
  if (&table == &kBackupReminders) return kSelectReminders;
  return kSelectLogs;
}

// Inserts every row with `sql`, which takes a row's first `columns` values.
base::Result<void> InsertRows(db::Transaction& tx, std::string_view sql,
                              const std::vector<BackupRow>& rows, size_t columns) {
  for (const BackupRow& row : rows) {
    auto inserted = tx.Exec(sql, std::span<const db::Value>(row.data(), columns));
    if (!inserted) return std::move(inserted).error();
  }
  return base::Ok();
}

base::Result<void> InsertReadings(db::Transaction& tx, const std::vector<BackupRow>& vehicles) {
  for (const BackupRow& row : vehicles) {
    if (std::holds_alternative<std::nullptr_t>(row.back())) continue;
    const std::array<db::Value, 2> args{row.front(), row.back()};
    auto inserted = tx.Exec(kInsertReading, args);
    if (!inserted) return std::move(inserted).error();
  }
  return base::Ok();
}

// A marker as stored: 1 or 0, `absent` when the backup has none.
int64_t MarkValue(const db::Value& value, int64_t absent) {
  if (const auto* integer = std::get_if<int64_t>(&value)) return *integer != 0 ? 1 : 0;
  return absent;
}

base::Result<void> InsertMarks(db::Transaction& tx, const std::vector<BackupRow>& logs) {
  for (const BackupRow& row : logs) {
    const db::Value& full = row[kLogOwnColumns];
    const db::Value& missed = row[kLogOwnColumns + 1];
    if (std::holds_alternative<std::nullptr_t>(full) &&
        std::holds_alternative<std::nullptr_t>(missed)) {
      continue;
    }
    const std::array<db::Value, 3> args{row.front(), MarkValue(full, 1), MarkValue(missed, 0)};
    auto inserted = tx.Exec(kInsertMarks, args);
    if (!inserted) return std::move(inserted).error();
  }
  return base::Ok();
}

}  // namespace

const BackupTable kBackupFuels{"fuels", kFuelColumns};
const BackupTable kBackupVehicles{"vehicles", kVehicleColumns};
const BackupTable kBackupLogs{"logs", kLogColumns};
const BackupTable kBackupReminders{"reminders", kReminderColumns};

base::Result<int64_t> CountBackupRows(db::ReadTransaction& snapshot, const BackupTable& table) {
  int64_t count = 0;
  auto counted = snapshot.QueryRow("SELECT COUNT(*) FROM " + std::string(table.name), {},
                                   [&](const db::Row& row) { return db::Scan(row, count); });
  if (!counted) return std::move(counted).error();
  return count;
}

base::Result<void> ReadBackupRows(db::ReadTransaction& snapshot, const BackupTable& table,
                                  const std::function<void(const BackupRow&)>& row) {
  BackupRow values(table.columns.size());
  return snapshot.Query(SelectOf(table), {}, [&](const db::Row& stored) {
    for (size_t i = 0; i < values.size(); ++i) {
      values[i] = db::StoredValue(stored, static_cast<int>(i));
    }
    row(values);
    return base::Ok();
  });
}

base::Result<bool> LogbookIsEmpty(db::Pool& pool) {
  int64_t held = 0;
  auto asked =
      db::QueryRow(pool, kAnyHeld, {}, [&](const db::Row& row) { return db::Scan(row, held); });
  if (!asked) return base::Wrap("logbook count: ", asked.error());
  return held == 0;
}

base::Result<RestoreOutcome> RestoreBackup(db::Pool& pool, const BackupData& data) {
  auto tx = db::Transaction::Begin(pool);
  if (!tx) return std::move(tx).error();
  int64_t held = 0;
  auto counted =
      tx->QueryRow(kCountHeld, {}, [&](const db::Row& row) { return db::Scan(row, held); });
  if (!counted) return base::Wrap("restore: ", counted.error());
  if (held > 0) return RestoreOutcome::kNotEmpty;

  if (auto cleared = tx->Exec(kDeleteFuels); !cleared) {
    return base::Wrap("restore fuels: ", cleared.error());
  }
  if (auto fuels = InsertRows(*tx, kInsertFuel, data.fuels, kFuelColumns.size()); !fuels) {
    return base::Wrap("restore fuels: ", fuels.error());
  }
  // The vehicles' own columns: all but the hand reading, which has a table of its own.
  auto vehicles = InsertRows(*tx, kInsertVehicle, data.vehicles, kVehicleColumns.size() - 1);
  if (!vehicles) return base::Wrap("restore vehicles: ", vehicles.error());
  if (auto readings = InsertReadings(*tx, data.vehicles); !readings) {
    return base::Wrap("restore vehicles: ", readings.error());
  }
  if (auto logs = InsertRows(*tx, kInsertLog, data.logs, kLogOwnColumns); !logs) {
    return base::Wrap("restore logs: ", logs.error());
  }
  if (auto marks = InsertMarks(*tx, data.logs); !marks) {
    return base::Wrap("restore logs: ", marks.error());
  }
  auto reminders = InsertRows(*tx, kInsertReminder, data.reminders, kReminderColumns.size());
  if (!reminders) return base::Wrap("restore reminders: ", reminders.error());
  if (auto committed = tx->Commit(); !committed) return std::move(committed).error();
  return RestoreOutcome::kRestored;
}

}  // namespace model
