// The whole logbook as rows of stored values, for a backup and its restore: the fuel
// catalogue, the vehicles with the reading each was given by hand, the entries and the
// reminders. Each table of the document is declared once, column by column, for the
// writer and for the restore's checks alike.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "base/result.h"
#include "db/store.h"

namespace model {

// What a column of a backup holds, as the routes that read it back need it.
enum class BackupKind {
  kInteger,   // a whole number (an id, a reference, a count)
  kReal,      // any finite number
  kFigure,    // a finite number within the limit of an entry's figures
  kText,      // a short text (names, kinds, units)
  kLongText,  // a description or a note
  kStamp,     // a time as the store keeps it: a text, or a number by the date rule
  kDay,       // a calendar day as text, "YYYY-MM-DD"
  kMarker,    // a refuel's marker: 1 or 0 (also true or false, as the app once wrote it)
};

// The largest id a restore takes: every id up to it is exact as a JSON number in any
// client, and the tables keep ids far beyond it for the records created after.
inline constexpr int64_t kBackupIdLimit = int64_t{1} << 53;

// One column of a backup's table: its member in the document and what it must hold.
struct BackupColumn {
  std::string_view name;
  BackupKind kind;
  // The routes read the column as a plain value: a document without it is refused.
  bool required = false;
  // The table whose ids the column names (empty: none); a value that names no row of it
  // is refused.
  std::string_view refers_to{};
  // The bounds of a number, both included.
  double low = -std::numeric_limits<double>::infinity();
  double high = std::numeric_limits<double>::infinity();
};

// One table of a backup: its name in the document and its columns, in order; the first
// is the row's id.
struct BackupTable {
  std::string_view name;
  std::span<const BackupColumn> columns;
};
extern const BackupTable kBackupFuels;
extern const BackupTable kBackupVehicles;   // the vehicles' columns, then hand_odometer
extern const BackupTable kBackupLogs;       // the entries' columns, then full_tank, missed_before
extern const BackupTable kBackupReminders;  // in documents only when there are any

// The tables in the order a restore stores them: each names only tables before it.
inline const BackupTable* const kBackupTables[] = {&kBackupFuels, &kBackupVehicles, &kBackupLogs,
                                                   &kBackupReminders};

// One row: a stored value per column of its table, in the table's order.
using BackupRow = std::vector<db::Value>;

// The number of rows of `table`, in `snapshot`.
base::Result<int64_t> CountBackupRows(db::ReadTransaction& snapshot, const BackupTable& table);

// Calls `row` for every row of `table` in id order, in `snapshot`.
base::Result<void> ReadBackupRows(db::ReadTransaction& snapshot, const BackupTable& table,
                                  const std::function<void(const BackupRow&)>& row);

// Whether the logbook holds no vehicles and no entries: a cheap look before a restore
// document is read, so that one that cannot be stored is refused without reading it.
base::Result<bool> LogbookIsEmpty(db::Pool& pool);

// A restore under way: one transaction into a logbook that was empty when it began. Rows
// go in one at a time, so that a document is never held whole; nothing is kept unless
// FinishRestore commits, since the transaction rolls back when it ends otherwise.
struct Restore {
  db::Transaction tx;
};

// Begins a restore; std::nullopt when the logbook holds vehicles or entries. Failures of
// the store come back prefixed ("restore: %w").
base::Result<std::optional<Restore>> BeginRestore(db::Pool& pool);

// Takes fuel `id` out of the catalogue, so that the document's fuel of that id replaces it
// (the seeded fuels the document does not name stay).
base::Result<void> ForgetFuel(Restore& restore, int64_t id);

// Whether a fuel of the catalogue already has the name `name`.
base::Result<bool> FuelNameTaken(Restore& restore, const std::string& name);

// The ids of the fuel catalogue as it is now.
base::Result<std::unordered_set<int64_t>> FuelIds(Restore& restore);

// Stores one checked row of `table`, with a vehicle's hand reading and an entry's markers
// in their own tables; an absent optional column takes its default. Failures come back
// prefixed with the table ("restore logs: %w").
base::Result<void> RestoreRow(Restore& restore, const BackupTable& table, const BackupRow& row);

// Commits the restore.
base::Result<void> FinishRestore(Restore& restore);

}  // namespace model
