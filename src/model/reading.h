// The vehicle's reading: its current_odometer is the highest of the reading it was given
// by hand (on creation or by a replacement) and the readings of its entries, so that a
// corrected or removed entry takes its reading with it.
//
// The hand reading lives beside the vehicle in vehicle_readings (schema step 1). A vehicle
// without a row there (stored before that step, or by an older build) gets one when it is
// first changed: its current reading when that is above every entry's, since only a
// reading given by hand can be; otherwise 0, since it came from an entry. Recording an
// entry raises current_odometer alone (ReadingForNewEntry), which the rule agrees with; an entry
// that reaches the reading pins the hand reading first, or it would hide it.
#pragma once

#include <cstdint>

#include "base/result.h"
#include "db/store.h"

namespace model {

// Gives vehicle `vehicle_id` its hand reading from what is stored now, when it has none
// yet; run before its entries change. A vehicle id with no vehicle is left alone.
base::Result<void> PinHandReading(db::Transaction& tx, int64_t vehicle_id);

// Records `reading` as the hand reading of vehicle `vehicle_id`.
base::Result<void> SetHandReading(db::Transaction& tx, int64_t vehicle_id, double reading);

// The rule for an entry at `odometer` about to be added to vehicle `vehicle_id`: pins the
// hand reading when the entry reaches the reading and the vehicle has none yet, and raises
// current_odometer to `odometer` when that is higher (and updated_at with it). Runs before
// the entry's insert; a vehicle id with no vehicle is left alone.
base::Result<void> ReadingForNewEntry(db::Transaction& tx, int64_t vehicle_id, double odometer);

// Sets current_odometer by the rule (and updated_at, when it changes); a vehicle without a
// hand reading is left alone.
base::Result<void> RecomputeReading(db::Transaction& tx, int64_t vehicle_id);

}  // namespace model
