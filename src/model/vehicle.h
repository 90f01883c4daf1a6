// Vehicle queries: create, list with filters and paging, fetch one with its fuel.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "db/store.h"
#include "model/records.h"

namespace model {

// Inserts the vehicle (created_at and updated_at from the store's clock) and sets its ID.
// The store's failure is returned unchanged.
base::Result<void> CreateVehicle(db::Pool& pool, Vehicle& vehicle);

struct VehiclePage {
  std::vector<VehicleListEntry> entries;
  int64_t total = 0;  // all matching vehicles, whatever the page
};

// Filters by the keys name, license_plate, fuel_id, manufacturer, model and year (empty
// values and other keys ignored; fuel_id and year by the integer-scan rule, dropped when
// they do not read).
base::Result<VehiclePage> GetVehicles(db::Pool& pool,
                                      const std::map<std::string, std::string>& filters,
                                      int64_t limit, int64_t offset);

// The vehicle with its fuel; std::nullopt when no vehicle has that id.
base::Result<std::optional<VehicleDetail>> GetVehicleByID(db::Pool& pool, int64_t id);

}  // namespace model
