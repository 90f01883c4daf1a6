// The JSON forms of the logbook's records: members in declared order, embedded records
// flattened, absent optionals omitted (average_consumption alone is written as null).
#pragma once

#include <vector>

#include "middleware/http.h"
#include "middleware/json.h"
#include "model/records.h"

namespace handler {

void AppendFuel(middleware::JsonText& json, const model::Fuel& fuel);
void AppendVehicle(middleware::JsonText& json, const model::Vehicle& vehicle);
void AppendVehicleDetail(middleware::JsonText& json, const model::VehicleDetail& detail);
void AppendVehicleListEntry(middleware::JsonText& json, const model::VehicleListEntry& entry);
void AppendLog(middleware::JsonText& json, const model::Log& log);
void AppendLogWithVehicle(middleware::JsonText& json, const model::LogWithVehicle& entry);
void AppendCostSummary(middleware::JsonText& json, const model::CostSummary& summary);
void AppendConsumptionResult(middleware::JsonText& json, const model::ConsumptionResult& result);

// A list is written [] when empty, never null. A long one goes to the text's sink in
// pieces as it is written (see WriteJSON).
template <class T, class AppendItem>
void AppendList(middleware::JsonText& json, const std::vector<T>& items, AppendItem append) {
  json.out.push_back('[');
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) json.out.push_back(',');
    append(json, items[i]);
    middleware::FlushIfFull(json, middleware::kBodyPiece);
  }
  json.out.push_back(']');
}

}  // namespace handler
