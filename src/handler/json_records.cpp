#include "handler/json_records.h"

#include <optional>
#include <string>

namespace handler {
namespace {

using middleware::JsonObject;

void Member(JsonObject& o, std::string_view key, int64_t value) {
  middleware::AppendKey(o, key);
  middleware::AppendInt(o.json, value);
}
void Member(JsonObject& o, std::string_view key, double value) {
  middleware::AppendKey(o, key);
  middleware::AppendReal(o.json, value);
}
void Member(JsonObject& o, std::string_view key, const std::string& value) {
  middleware::AppendKey(o, key);
  middleware::AppendString(o.json, value);
}
void Member(JsonObject& o, std::string_view key, const model::Fuel& fuel) {
  middleware::AppendKey(o, key);
  AppendFuel(o.json, fuel);
}
// Omitted when absent; written when present, also as 0 or empty text.
template <class T>
void Member(JsonObject& o, std::string_view key, const std::optional<T>& value) {
  if (value) Member(o, key, *value);
}

void VehicleMembers(JsonObject& o, const model::Vehicle& v) {
  Member(o, "id", v.ID);
  Member(o, "name", v.Name);
  Member(o, "manufacturer", v.Manufacturer);
  Member(o, "model", v.Model);
  Member(o, "year", v.Year);
  Member(o, "description", v.Description);
  Member(o, "license_plate", v.LicensePlate);
  Member(o, "purchase_date", v.PurchaseDate);
  Member(o, "weight_kg", v.WeightKg);
  Member(o, "power_kw", v.PowerKw);
  Member(o, "max_odometer", v.MaxOdometer);
  Member(o, "current_odometer", v.CurrentOdometer);
  Member(o, "fuel_id", v.FuelID);
  Member(o, "created_at", v.CreatedAt);
  Member(o, "updated_at", v.UpdatedAt);
}

void LogMembers(JsonObject& o, const model::Log& l) {
  Member(o, "id", l.ID);
  Member(o, "vehicle_id", l.VehicleID);
  Member(o, "fuel_id", l.FuelID);
  Member(o, "log_type", l.LogType);
  Member(o, "odometer", l.Odometer);
  Member(o, "datetime", l.Datetime);
  Member(o, "cost", l.Cost);
  Member(o, "quantity", l.Quantity);
  Member(o, "unit", l.Unit);
  Member(o, "note", l.Note);
  Member(o, "created_at", l.CreatedAt);
}

// After every other member, and only when they differ from the defaults, so that an entry
// without markers reads exactly as before they existed.
void MarkerMembers(JsonObject& o, const model::Log& l) {
  if (!l.FullTank) {
    middleware::AppendKey(o, "full_tank");
    middleware::AppendBool(o.json, false);
  }
  if (l.MissedBefore) {
    middleware::AppendKey(o, "missed_before");
    middleware::AppendBool(o.json, true);
  }
}

}  // namespace

void AppendFuel(middleware::JsonText& json, const model::Fuel& fuel) {
  JsonObject o = middleware::BeginObject(json);
  Member(o, "id", fuel.ID);
  Member(o, "name", fuel.Name);
  Member(o, "unit", fuel.Unit);
  middleware::EndObject(o);
}

void AppendVehicle(middleware::JsonText& json, const model::Vehicle& vehicle) {
  JsonObject o = middleware::BeginObject(json);
  VehicleMembers(o, vehicle);
  middleware::EndObject(o);
}

void AppendVehicleDetail(middleware::JsonText& json, const model::VehicleDetail& detail) {
  JsonObject o = middleware::BeginObject(json);
  VehicleMembers(o, detail.vehicle);
  Member(o, "fuel", detail.fuel);
  middleware::EndObject(o);
}

void AppendVehicleListEntry(middleware::JsonText& json, const model::VehicleListEntry& e) {
  JsonObject o = middleware::BeginObject(json);
  Member(o, "id", e.ID);
  Member(o, "name", e.Name);
  Member(o, "manufacturer", e.Manufacturer);
  Member(o, "model", e.Model);
  Member(o, "fuel_name", e.FuelName);
  Member(o, "fuel_id", e.FuelID);
  Member(o, "power_kw", e.PowerKw);
  Member(o, "current_odometer", e.CurrentOdometer);
  middleware::EndObject(o);
}

void AppendLog(middleware::JsonText& json, const model::Log& log) {
  JsonObject o = middleware::BeginObject(json);
  LogMembers(o, log);
  MarkerMembers(o, log);
  middleware::EndObject(o);
}

void AppendLogWithVehicle(middleware::JsonText& json, const model::LogWithVehicle& entry) {
  JsonObject o = middleware::BeginObject(json);
  LogMembers(o, entry.log);
  Member(o, "vehicle_name", entry.VehicleName);
  Member(o, "fuel", entry.fuel);
  Member(o, "consumption_per_100km", entry.ConsumptionPer100Km);
  MarkerMembers(o, entry.log);
  middleware::EndObject(o);
}

void AppendCostSummary(middleware::JsonText& json, const model::CostSummary& s) {
  JsonObject o = middleware::BeginObject(json);
  Member(o, "tankung", s.Tankung);
  Member(o, "wartung", s.Wartung);
  Member(o, "reparatur", s.Reparatur);
  Member(o, "notiz", s.Notiz);
  middleware::EndObject(o);
}

void AppendConsumptionResult(middleware::JsonText& json, const model::ConsumptionResult& r) {
  JsonObject o = middleware::BeginObject(json);
  Member(o, "vehicle_id", r.VehicleID);
  Member(o, "vehicle_name", r.VehicleName);
  Member(o, "fuel_name", r.FuelName);
  Member(o, "fuel_unit", r.FuelUnit);
  Member(o, "total_fuel", r.TotalFuel);
  Member(o, "total_distance", r.TotalDistance);
  middleware::AppendKey(o, "average_consumption");  // null when absent, never omitted
  if (r.AverageConsumption) {
    middleware::AppendReal(json, *r.AverageConsumption);
  } else {
    middleware::AppendNull(json);
  }
  Member(o, "consumption_unit", r.ConsumptionUnit);
  Member(o, "period_from", r.PeriodFrom);
  Member(o, "period_to", r.PeriodTo);
  middleware::EndObject(o);
}

}  // namespace handler
