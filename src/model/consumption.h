// Fuel consumption per 100 km: per listed refuelling entry, and per vehicle over a period.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "db/store.h"
#include "model/listing.h"
#include "model/records.h"

namespace model {

// The unit that a fuel without one is measured in.
inline constexpr std::string_view kDefaultFuelUnit = "L";

// The unit of a consumption figure: `fuel_unit` per 100 km, "L/100km".
std::string ConsumptionUnit(std::string_view fuel_unit);
// The same for a fuel's unit as stored: kDefaultFuelUnit when absent or empty.
std::string ConsumptionUnitOf(const std::optional<std::string>& fuel_unit);

// Gives each refuelling entry ("tankung") of the page a text such as "7.20 L/100km",
// measured from the nearest earlier entry of the same vehicle on the page. Keeps the
// list's order.
void calculateConsumption(std::vector<LogWithVehicle>& logs);

// The order in which calculateConsumption walks one vehicle's entries: the indexes of
// `datetimes`, arranged by the exchange procedure (for each position i, for each later
// j, exchange when the text at i sorts after the text at j, comparing bytes). Derived
// without the exchanges in O(n log n), equal texts included.
std::vector<size_t> ExchangeOrder(const std::vector<const std::string*>& datetimes);

// Totals and average over the vehicle's refuels, optionally within a period. A vehicle
// that does not exist gives the no-row outcome as the failure.
base::Result<ConsumptionResult> GetConsumption(db::Pool& pool, int64_t vehicleID,
                                               const Period& period);

}  // namespace model
