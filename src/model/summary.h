// The start page's cards in one read: each listed vehicle with its latest full-to-full
// figure, its average and the time of its last entry.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "db/store.h"
#include "model/vehicle.h"

namespace model {

struct VehicleSummary {
  int64_t id = 0;
  std::string name;
  std::optional<std::string> license_plate;
  std::optional<int64_t> year;
  double current_odometer = 0;
  std::optional<std::string> fuel_unit;       // absent when the vehicle names no fuel
  std::string consumption_unit;               // e.g. "L/100km"
  std::optional<double> latest_consumption;   // the last full-to-full figure
  std::optional<double> average_consumption;  // over every chain
  std::optional<std::string> last_entry;      // the latest entry time, in the listed form
};

struct VehicleSummaryPage {
  std::vector<VehicleSummary> entries;  // in id order
  int64_t total = 0;                    // all matching vehicles, whatever the page
};

// The vehicles that GetVehicles would list with the same filters and page, with their
// figures, in one snapshot. A store failure is returned unchanged.
base::Result<VehicleSummaryPage> GetVehicleSummaries(db::Pool& pool, const VehicleFilters& filters,
                                                     int64_t limit, int64_t offset);

}  // namespace model
