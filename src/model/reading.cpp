#include "model/reading.h"

#include <array>
#include <string_view>

#include "db/values.h"

namespace model {
namespace {

// The look at the entries runs only for a vehicle without a row: once pinned, a pin is a
// lookup by key.
constexpr std::string_view kPinHandReading =
    "INSERT INTO vehicle_readings (vehicle_id, hand_odometer) "
    "SELECT v.id, CASE WHEN NOT EXISTS (SELECT 1 FROM logs l WHERE l.vehicle_id = v.id AND "
    "l.odometer >= COALESCE(v.current_odometer, 0)) THEN COALESCE(v.current_odometer, 0) "
    "ELSE 0 END FROM vehicles v WHERE v.id = ? AND NOT EXISTS "
    "(SELECT 1 FROM vehicle_readings r WHERE r.vehicle_id = v.id)";
constexpr std::string_view kSelectReadingBeforeEntry =
    "SELECT current_odometer FROM vehicles WHERE id = ?";
constexpr std::string_view kRaiseReading =
    "UPDATE vehicles SET current_odometer = ?, updated_at = CURRENT_TIMESTAMP WHERE id = ?";
constexpr std::string_view kSetHandReading =
    "INSERT OR REPLACE INTO vehicle_readings (vehicle_id, hand_odometer) VALUES (?, ?)";
constexpr std::string_view kSelectReading =
    "SELECT MAX(r.hand_odometer, COALESCE((SELECT MAX(l.odometer) FROM logs l WHERE "
    "l.vehicle_id = r.vehicle_id), r.hand_odometer)) FROM vehicle_readings r "
    "WHERE r.vehicle_id = ?";
constexpr std::string_view kUpdateReading =
    "UPDATE vehicles SET current_odometer = ?, updated_at = CURRENT_TIMESTAMP "
    "WHERE id = ? AND current_odometer IS NOT ?";

}  // namespace

base::Result<void> PinHandReading(db::Transaction& tx, int64_t vehicle_id) {
  const std::array<db::Value, 1> args{vehicle_id};
  if (auto pinned = tx.Exec(kPinHandReading, args); !pinned) {
    return base::Wrap("pin hand reading: ", pinned.error());
  }
  return base::Ok();
}

base::Result<void> SetHandReading(db::Transaction& tx, int64_t vehicle_id, double reading) {
  const std::array<db::Value, 2> args{vehicle_id, reading};
  if (auto set = tx.Exec(kSetHandReading, args); !set) {
    return base::Wrap("set hand reading: ", set.error());
  }
  return base::Ok();
}

base::Result<void> RecomputeReading(db::Transaction& tx, int64_t vehicle_id) {
  double reading = 0;
  const std::array<db::Value, 1> args{vehicle_id};
  auto read =
      tx.QueryRow(kSelectReading, args, [&](const db::Row& row) { return db::Scan(row, reading); });
  if (!read) {
    if (base::IsNoRows(read.error())) return base::Ok();
    return base::Wrap("get reading: ", read.error());
  }
  const std::array<db::Value, 3> update_args{reading, vehicle_id, reading};
  if (auto updated = tx.Exec(kUpdateReading, update_args); !updated) {
    return base::Wrap("update odometer: ", updated.error());
  }
  return base::Ok();
}

base::Result<void> ReadingForNewEntry(db::Transaction& tx, int64_t vehicle_id, double odometer) {
  double current = 0;
  const std::array<db::Value, 1> args{vehicle_id};
  auto read = tx.QueryRow(kSelectReadingBeforeEntry, args,
                          [&](const db::Row& row) { return db::Scan(row, current); });
  if (!read) {
    if (base::IsNoRows(read.error())) return base::Ok();
    return base::Wrap("get current odometer: ", read.error());
  }
  // An entry that reaches the reading would make a vehicle without a hand reading look as
  // if its reading came from an entry, so the hand reading is pinned first. Below the
  // reading the pin would come out the same later, and the common entry leaves
  // vehicle_readings alone. A vehicle pinned already costs the pin a lookup by key.
  if (odometer >= current) {
    if (auto pin = PinHandReading(tx, vehicle_id); !pin) return pin;
  }
  // The rule over the entries and one more: the higher of the two readings.
  if (odometer > current) {
    const std::array<db::Value, 2> raise_args{odometer, vehicle_id};
    if (auto raised = tx.Exec(kRaiseReading, raise_args); !raised) {
      return base::Wrap("update odometer: ", raised.error());
    }
  }
  return base::Ok();
}

}  // namespace model
