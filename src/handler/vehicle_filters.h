// The filters of a vehicle listing, read from the query; shared by the listings of
// vehicles and of their summaries.
#pragma once

#include "handler/request_rules.h"
#include "model/vehicle.h"

namespace handler {

// Empty values and unreadable integers filter nothing.
model::VehicleFilters ReadVehicleFilters(const QueryParams& query);

}  // namespace handler
