// The whole logbook as rows of stored values, for a backup and its restore: the fuel
// catalogue, the vehicles with the reading each was given by hand, and the entries.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "db/store.h"

namespace model {

// One table of a backup: its name in the document and its columns, in order.
struct BackupTable {
  std::string_view name;
  std::span<const std::string_view> columns;
};
extern const BackupTable kBackupFuels;
extern const BackupTable kBackupVehicles;   // the vehicles' columns, then hand_odometer
extern const BackupTable kBackupLogs;       // the entries' columns, then full_tank, missed_before
extern const BackupTable kBackupReminders;  // in documents only when there are any

// One row: a stored value per column of its table, in the table's order.
using BackupRow = std::vector<db::Value>;

// The number of rows of `table`, in `snapshot`.
base::Result<int64_t> CountBackupRows(db::ReadTransaction& snapshot, const BackupTable& table);

// Calls `row` for every row of `table` in id order, in `snapshot`.
base::Result<void> ReadBackupRows(db::ReadTransaction& snapshot, const BackupTable& table,
                                  const std::function<void(const BackupRow&)>& row);

struct BackupData {
  std::vector<BackupRow> fuels;
  std::vector<BackupRow> vehicles;
  std::vector<BackupRow> logs;
  std::vector<BackupRow> reminders;  // none in a backup from before reminders
};

// Whether the logbook holds no vehicles and no entries: a cheap look before a restore
// document is read, so that one that cannot be stored is refused without parsing it.
base::Result<bool> LogbookIsEmpty(db::Pool& pool);

enum class RestoreOutcome { kRestored, kNotEmpty };

// Stores `data` into a logbook without vehicles and entries, keeping every value: the fuel
// catalogue is replaced by the backup's, then the vehicles (with their hand readings) and
// the entries and the reminders go in, all in one transaction. A logbook that holds vehicles or
// entries is left as it is (kNotEmpty). The store's failures come back prefixed ("restore vehicles:
// %w").
base::Result<RestoreOutcome> RestoreBackup(db::Pool& pool, const BackupData& data);

}  // namespace model
