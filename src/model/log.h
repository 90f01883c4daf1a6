// Log entries: creation with the odometer raise, listing with count and cost summary.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "base/result.h"
#include "db/store.h"
#include "model/records.h"

namespace model {

// Stores the entry in one transaction: fuel unit lookup ("get fuel unit: %w"), insert
// ("insert log: %w"), odometer read ("get current odometer: %w"), raise of the vehicle's
// reading when the entry's is higher ("update odometer: %w"), commit. Any failure rolls
// back, so nothing of the entry is stored. Sets `l.ID`, and `l.Unit` to the fuel's unit
// when a fuel id is given.
base::Result<void> CreateLog(db::Pool& pool, Log& l);

struct LogPage {
  std::vector<LogWithVehicle> entries;  // newest first, with consumption texts
  int64_t total = 0;                    // all matching entries
  CostSummary summary;                  // over all matching entries
};

// Filters by vehicle_id (integer-scan rule), log_type, date_from and date_to.
base::Result<LogPage> GetLogs(db::Pool& pool, const std::map<std::string, std::string>& filters,
                              int64_t limit, int64_t offset);

}  // namespace model
