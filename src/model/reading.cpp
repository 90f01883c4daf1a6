#include "model/reading.h"

#include <array>
#include <string_view>

#include "db/values.h"

namespace model {
namespace {

constexpr std::string_view kPinHandReading =
    "INSERT OR IGNORE INTO vehicle_readings (vehicle_id, hand_odometer) "
    "SELECT v.id, CASE WHEN NOT EXISTS (SELECT 1 FROM logs l WHERE l.vehicle_id = v.id AND "
    "l.odometer >= COALESCE(v.current_odometer, 0)) THEN COALESCE(v.current_odometer, 0) "
    "ELSE 0 END FROM vehicles v WHERE v.id = ?";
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

}  // namespace model
