/*
 * Reads the logbook's four tables out as rows of stored values and inserts such rows back inside
 * one transaction. The column arrays, the SELECT texts and the INSERT texts are tied together by
 * position alone, so a column added or moved in one must change in the others too. A restore runs
 * from BeginRestore through the fuel helpers and RestoreRow to FinishRestore, all on the
 * transaction held in Restore. RestoreRow hands each row to InsertRow, which picks the statement,
 * or the pair of statements, for its table.
 */
#include "model/backup.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <limits>
#include <string>

#include "db/values.h"

namespace model {
namespace {

using Kind = BackupKind;
// Column bounds are doubles; the limit is 2^53, a power of two, so the conversion is exact.
constexpr double kIdLimit = static_cast<double>(kBackupIdLimit);

// Same order as kSelectFuels and kInsertFuel, which read and bind these by position.
constexpr BackupColumn kFuelColumns[] = {
    // The seeded catalogue starts at id 0.
    {"id", Kind::kInteger, true, {}, 0, kIdLimit},
    {"name", Kind::kText, true},
    {"unit", Kind::kText, true},
};
// hand_odometer must stay last: InsertVehicle cuts the row at kVehicleOwnColumns and takes the
// value at that index as the hand reading.
constexpr BackupColumn kVehicleColumns[] = {
    {"id", Kind::kInteger, true, {}, 1, kIdLimit},
    {"name", Kind::kText, true},
    {"manufacturer", Kind::kText},
    {"model", Kind::kText},
    {"fuel_id", Kind::kInteger, false, "fuels"},
    {"year", Kind::kInteger},
    {"description", Kind::kLongText},
    {"purchase_date", Kind::kStamp},
    {"license_plate", Kind::kText},
    {"weight_kg", Kind::kReal},
    {"power_kw", Kind::kReal},
    {"max_odometer", Kind::kReal},
    {"current_odometer", Kind::kReal, true},
    {"created_at", Kind::kStamp, true},
    {"updated_at", Kind::kStamp, true},
    {"hand_odometer", Kind::kReal},
};
// The vehicles' own columns: all but the hand reading, which has a table of its own.
constexpr size_t kVehicleOwnColumns = std::size(kVehicleColumns) - 1;
// The entries' columns, then a refuel's markers (present only for a refuel that has them).
constexpr BackupColumn kLogColumns[] = {
    {"id", Kind::kInteger, true, {}, 1, kIdLimit},
    {"vehicle_id", Kind::kInteger, true, "vehicles"},
    {"fuel_id", Kind::kInteger, false, "fuels"},
    {"log_type", Kind::kText, true},
    {"odometer", Kind::kFigure, true},
    {"datetime", Kind::kStamp, true},
    {"cost", Kind::kFigure, true},
    {"quantity", Kind::kFigure, true},
    {"unit", Kind::kText},
    {"note", Kind::kLongText},
    {"created_at", Kind::kStamp, true},
    {"full_tank", Kind::kMarker},
    {"missed_before", Kind::kMarker},
};
// 13 columns less the two markers leaves 11, the number of placeholders in kInsertLog. Columns
// added for the logs table itself belong before the markers.
constexpr size_t kLogOwnColumns = std::size(kLogColumns) - 2;
// A member left out takes the column's default (kInsertReminder); the bounds are those of
// the reminders' own routes, so that Done and the feed can always move a reminder on.
constexpr BackupColumn kReminderColumns[] = {
    {"id", Kind::kInteger, true, {}, 1, kIdLimit},
    {"vehicle_id", Kind::kInteger, true, "vehicles"},
    {"title", Kind::kText, true},
    {"log_type", Kind::kText},
    {"due_date", Kind::kDay},
    {"due_odometer", Kind::kFigure, false, {}, 0},
    {"repeat_months", Kind::kInteger, false, {}, 1, 120},
    {"repeat_km", Kind::kFigure, false, {}, 0},
    {"note", Kind::kLongText},
    {"soon_days", Kind::kInteger, false, {}, 0, 3650},
    {"soon_km", Kind::kFigure, false, {}, 0},
    {"closed_at", Kind::kText},
    // An entry may be removed without asking its reminder, so this names no table.
    {"last_log_id", Kind::kInteger},
    {"created_at", Kind::kText},
    {"updated_at", Kind::kText},
};

constexpr std::string_view kSelectFuels = "SELECT id, name, unit FROM fuels ORDER BY id";
// The LEFT JOIN keeps vehicles without a hand reading; their last value is then null, which
// InsertVehicle takes as no reading to store.
constexpr std::string_view kSelectVehicles =
    "SELECT v.id, v.name, v.manufacturer, v.model, v.fuel_id, v.year, v.description, "
    "v.purchase_date, v.license_plate, v.weight_kg, v.power_kw, v.max_odometer, "
    "v.current_odometer, v.created_at, v.updated_at, r.hand_odometer FROM vehicles v "
    "LEFT JOIN vehicle_readings r ON r.vehicle_id = v.id ORDER BY v.id";
// An entry without a row in log_marks still appears, with both markers null; InsertLog turns that
// back into no log_marks row.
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

// Fuels are left out of the sum because the seeded catalogue is there before anything is recorded.
// Reminders are not counted either.
constexpr std::string_view kCountHeld =
    "SELECT (SELECT COUNT(*) FROM vehicles) + (SELECT COUNT(*) FROM logs)";
// EXISTS can stop at the first row found, so this costs little however large the logbook is. The
// result is 0 or 1, not a count.
constexpr std::string_view kAnyHeld =
    "SELECT EXISTS (SELECT 1 FROM vehicles) OR EXISTS (SELECT 1 FROM logs)";
constexpr std::string_view kDeleteFuel = "DELETE FROM fuels WHERE id = ?";
constexpr std::string_view kFuelNameTaken = "SELECT EXISTS (SELECT 1 FROM fuels WHERE name = ?)";
// MIN over no rows still gives one row, holding NULL; FuelIds bounds its loop by the count so that
// it does not step past the last id.
constexpr std::string_view kNextFuelId = "SELECT MIN(id) FROM fuels WHERE id > ?";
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

// Tables are recognised by address, not by name: a copy of one of the BackupTable objects would
// match none of the tests and get the logs query.
std::string_view SelectOf(const BackupTable& table) {
  if (&table == &kBackupFuels) return kSelectFuels;
  if (&table == &kBackupVehicles) return kSelectVehicles;
  if (&table == &kBackupReminders) return kSelectReminders;
  return kSelectLogs;
}

// A marker as stored: 1 or 0, `absent` when the backup has none.
int64_t MarkValue(const db::Value& value, int64_t absent) {
  // Any non-zero integer becomes 1, so 5 is stored as 1. A value of another type, null included,
  // gives `absent`.
  if (const auto* integer = std::get_if<int64_t>(&value)) return *integer != 0 ? 1 : 0;
  return absent;
}

// The first `count` values of `row`.
std::span<const db::Value> Leading(const BackupRow& row, size_t count) {
  // The span borrows the row's storage, so the row must outlive it. The minimum keeps it within a
  // short row, but the callers index past `count` and need the full row anyway.
  return {row.data(), std::min(count, row.size())};
}

// Needs a full row of 16 values: the first 15 go to vehicles, the last to vehicle_readings. The
// vehicle goes in first, so its reading never precedes it.
base::Result<void> InsertVehicle(db::Transaction& tx, const BackupRow& row) {
  if (auto inserted = tx.Exec(kInsertVehicle, Leading(row, kVehicleOwnColumns)); !inserted) {
    return std::move(inserted).error();
  }
  const db::Value& hand = row[kVehicleOwnColumns];
  // No reading means no row at all rather than a row with null; kSelectVehicles gives null again
  // for such a vehicle.
  if (std::holds_alternative<std::nullptr_t>(hand)) return base::Ok();
  const std::array<db::Value, 2> args{row.front(), hand};
  if (auto inserted = tx.Exec(kInsertReading, args); !inserted) return std::move(inserted).error();
  return base::Ok();
}

// Needs all 13 values, the markers at indexes 11 and 12. The entry is inserted before the marks
// that carry its id.
base::Result<void> InsertLog(db::Transaction& tx, const BackupRow& row) {
  if (auto inserted = tx.Exec(kInsertLog, Leading(row, kLogOwnColumns)); !inserted) {
    return std::move(inserted).error();
  }
  const db::Value& full = row[kLogOwnColumns];
  const db::Value& missed = row[kLogOwnColumns + 1];
  // Only when both markers are missing is the log_marks row left out; one alone is enough to store
  // the pair.
  if (std::holds_alternative<std::nullptr_t>(full) &&
      std::holds_alternative<std::nullptr_t>(missed)) {
    return base::Ok();
  }
  // A missing full_tank counts as full and a missing missed_before as not missed: null and 1 are
  // stored as 1 and 1, while 0 and null are stored as 0 and 0.
  const std::array<db::Value, 3> args{row.front(), MarkValue(full, 1), MarkValue(missed, 0)};
  if (auto inserted = tx.Exec(kInsertMarks, args); !inserted) return std::move(inserted).error();
  return base::Ok();
}

// Fuels and reminders map to one statement each and bind the whole row, so it must hold exactly as
// many values as there are placeholders: 3 for a fuel, 15 for a reminder.
base::Result<void> InsertRow(db::Transaction& tx, const BackupTable& table, const BackupRow& row) {
  if (&table == &kBackupVehicles) return InsertVehicle(tx, row);
  if (&table == &kBackupLogs) return InsertLog(tx, row);
  const std::string_view sql = &table == &kBackupFuels ? kInsertFuel : kInsertReminder;
  if (auto inserted = tx.Exec(sql, row); !inserted) return std::move(inserted).error();
  return base::Ok();
}

}  // namespace

// Each table holds only a span over its column array, which has static storage and so stays valid
// for the whole run. The objects' addresses serve as their identity in SelectOf and InsertRow.
const BackupTable kBackupFuels{"fuels", kFuelColumns};
const BackupTable kBackupVehicles{"vehicles", kVehicleColumns};
const BackupTable kBackupLogs{"logs", kLogColumns};
const BackupTable kBackupReminders{"reminders", kReminderColumns};

base::Result<int64_t> CountBackupRows(db::ReadTransaction& snapshot, const BackupTable& table) {
  int64_t count = 0;
  // A table name cannot be bound as a parameter, so it is joined into the text. BackupTable::name
  // must therefore be the name of the table in the database as well as in the document.
  auto counted = snapshot.QueryRow("SELECT COUNT(*) FROM " + std::string(table.name), {},
                                   [&](const db::Row& row) { return db::Scan(row, count); });
  if (!counted) return std::move(counted).error();
  return count;
}

base::Result<void> ReadBackupRows(db::ReadTransaction& snapshot, const BackupTable& table,
                                  const std::function<void(const BackupRow&)>& row) {
  // One buffer serves all rows and is overwritten for each, so a callback that wants to keep a row
  // must copy it.
  BackupRow values(table.columns.size());
  return snapshot.Query(SelectOf(table), {}, [&](const db::Row& stored) {
    for (size_t i = 0; i < values.size(); ++i) {
      values[i] = db::StoredValue(stored, static_cast<int>(i));
    }
    // The callback returns nothing and so cannot report a failure or end the reading through its
    // result.
    row(values);
    return base::Ok();
  });
}

// This runs outside the restore's transaction, so the answer may be out of date by the time a
// restore begins; BeginRestore counts again for that reason.
base::Result<bool> LogbookIsEmpty(db::Pool& pool) {
  int64_t held = 0;
  auto asked =
      db::QueryRow(pool, kAnyHeld, {}, [&](const db::Row& row) { return db::Scan(row, held); });
  if (!asked) return base::Wrap("logbook count: ", asked.error());
  return held == 0;
}

base::Result<std::optional<Restore>> BeginRestore(db::Pool& pool) {
  auto tx = db::Transaction::Begin(pool);
  if (!tx) return base::Wrap("restore: ", tx.error());
  int64_t held = 0;
  auto counted =
      tx->QueryRow(kCountHeld, {}, [&](const db::Row& row) { return db::Scan(row, held); });
  if (!counted) return base::Wrap("restore: ", counted.error());
  // The transaction is still local here and ends with this return, so a refused restore leaves
  // nothing open. An empty optional is a refusal, distinct from an error.
  if (held > 0) return std::optional<Restore>();
  return std::optional<Restore>(Restore{std::move(*tx)});
}

// An id the catalogue does not have deletes nothing, which SQL does not treat as an error. Call it
// before RestoreRow stores the fuel of the same id.
base::Result<void> ForgetFuel(Restore& restore, int64_t id) {
  const std::array<db::Value, 1> args{id};
  if (auto removed = restore.tx.Exec(kDeleteFuel, args); !removed) {
    return base::Wrap("restore fuels: ", removed.error());
  }
  return base::Ok();
}

// The query runs in the restore's own transaction, so it sees fuels already restored and no longer
// sees those removed by ForgetFuel. The answer depends on when it is asked.
base::Result<bool> FuelNameTaken(Restore& restore, const std::string& name) {
  int64_t taken = 0;
  const std::array<db::Value, 1> args{name};
  auto asked = restore.tx.QueryRow(kFuelNameTaken, args,
                                   [&](const db::Row& row) { return db::Scan(row, taken); });
  if (!asked) return base::Wrap("restore fuels: ", asked.error());
  return taken != 0;
}

base::Result<std::unordered_set<int64_t>> FuelIds(Restore& restore) {
  int64_t count = 0;
  auto counted = restore.tx.QueryRow("SELECT COUNT(*) FROM fuels", {},
                                     [&](const db::Row& row) { return db::Scan(row, count); });
  if (!counted) return base::Wrap("restore fuels: ", counted.error());
  std::unordered_set<int64_t> ids;
  // One id at a time, from the lowest: the transaction reads single rows only.
  int64_t after = std::numeric_limits<int64_t>::min();
  // For ids 0, 1 and 5 the count is 3 and `after` moves from the smallest int64 to 0, 1 and 5. The
  // strict comparison in kNextFuelId makes each step advance, gaps included.
  for (int64_t i = 0; i < count; ++i) {
    const std::array<db::Value, 1> args{after};
    auto next = restore.tx.QueryRow(kNextFuelId, args,
                                    [&](const db::Row& row) { return db::Scan(row, after); });
    if (!next) return base::Wrap("restore fuels: ", next.error());
    ids.insert(after);
  }
  return ids;
}

// Rows must come in the order of kBackupTables, so that the fuels and vehicles a row names are
// stored before it.
base::Result<void> RestoreRow(Restore& restore, const BackupTable& table, const BackupRow& row) {
  if (auto inserted = InsertRow(restore.tx, table, row); !inserted) {
    return base::Wrap("restore " + std::string(table.name) + ": ", inserted.error());
  }
  return base::Ok();
}

// A failed commit comes back as it is, without the "restore" prefix the other steps add.
base::Result<void> FinishRestore(Restore& restore) { return restore.tx.Commit(); }

}  // namespace model
