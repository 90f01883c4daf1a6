// The filters of a vehicle listing, read from the query; shared by the listings of
// vehicles and of their summaries.
#pragma once

#include <optional>
#include <string>

#include "handler/request_rules.h"
#include "model/vehicle.h"

namespace handler {

// Empty values and unreadable integers filter nothing.
model::VehicleFilters ReadVehicleFilters(const QueryParams& query);

// The 400 message ("<key> too long") for a substring filter beyond its member's text
// limit, checked in the order name, manufacturer, model; std::nullopt when none is.
std::optional<std::string> VehicleFilterTooLong(const model::VehicleFilters& filters);

}  // namespace handler
