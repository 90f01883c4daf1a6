/*
 * Writes the logbook's records as JSON text. A function that gives a whole record opens an object
 * on the caller's JsonText, puts the members one after another and closes it. VehicleMembers,
 * LogMembers and MarkerMembers write into an object that is already open, so that several forms
 * can share the same members. Text is appended as it goes, so the order of the calls is the order
 * of the members in the reply.
 */
#include "handler/json_records.h"

#include <optional>
#include <string>

namespace handler {
namespace {

using middleware::JsonObject;

void VehicleMembers(JsonObject& o, const model::Vehicle& v) {
  Put(o, "id", v.ID);
  Put(o, "name", v.Name);
  // PutIfSet takes only a std::optional: an absent value drops the key along with it, so no key is
  // left without a value.
  PutIfSet(o, "manufacturer", v.Manufacturer);
  PutIfSet(o, "model", v.Model);
  PutIfSet(o, "year", v.Year);
  PutIfSet(o, "description", v.Description);
  PutIfSet(o, "license_plate", v.LicensePlate);
  PutIfSet(o, "purchase_date", v.PurchaseDate);
  PutIfSet(o, "weight_kg", v.WeightKg);
  PutIfSet(o, "power_kw", v.PowerKw);
  PutIfSet(o, "max_odometer", v.MaxOdometer);
  Put(o, "current_odometer", v.CurrentOdometer);
  PutIfSet(o, "fuel_id", v.FuelID);
  Put(o, "created_at", v.CreatedAt);
  Put(o, "updated_at", v.UpdatedAt);
}

// Leaves out FullTank and MissedBefore: a caller must also call MarkerMembers, last, or the reply
// loses them.
void LogMembers(JsonObject& o, const model::Log& l) {
  Put(o, "id", l.ID);
  Put(o, "vehicle_id", l.VehicleID);
  PutIfSet(o, "fuel_id", l.FuelID);
  Put(o, "log_type", l.LogType);
  Put(o, "odometer", l.Odometer);
  Put(o, "datetime", l.Datetime);
  Put(o, "cost", l.Cost);
  Put(o, "quantity", l.Quantity);
  PutIfSet(o, "unit", l.Unit);
  PutIfSet(o, "note", l.Note);
  Put(o, "created_at", l.CreatedAt);
}

}  // namespace

// PutIfSet lands here for an optional fuel. AppendFuel opens its object on the same text, right
// behind the key, which makes it the member's value.
void Put(JsonObject& o, std::string_view key, const model::Fuel& fuel) {
  middleware::AppendKey(o, key);
  AppendFuel(o.json, fuel);
}

namespace {

// After every other member, and only when they differ from the defaults, so that an entry
// without markers reads exactly as before they existed.
void MarkerMembers(JsonObject& o, const model::Log& l) {
  // The defaults are those ReadFlexibleLog gives to missing markers. An entry with FullTank true
  // and MissedBefore false gets neither member, so a client must read an absent full_tank as true.
  if (!l.FullTank) PutBool(o, "full_tank", false);
  if (l.MissedBefore) PutBool(o, "missed_before", true);
}

}  // namespace

void AppendFuel(middleware::JsonText& json, const model::Fuel& fuel) {
  JsonObject o = middleware::BeginObject(json);
  Put(o, "id", fuel.ID);
  Put(o, "name", fuel.Name);
  Put(o, "unit", fuel.Unit);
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
  // The fuel is nested under its own key, next to the flat fuel_id that VehicleMembers has
  // written.
  PutIfSet(o, "fuel", detail.fuel);
  middleware::EndObject(o);
}

void AppendVehicleListEntry(middleware::JsonText& json, const model::VehicleListEntry& e) {
  JsonObject o = middleware::BeginObject(json);
  Put(o, "id", e.ID);
  Put(o, "name", e.Name);
  PutIfSet(o, "manufacturer", e.Manufacturer);
  PutIfSet(o, "model", e.Model);
  PutIfSet(o, "fuel_name", e.FuelName);
  PutIfSet(o, "fuel_id", e.FuelID);
  PutIfSet(o, "power_kw", e.PowerKw);
  Put(o, "current_odometer", e.CurrentOdometer);
  middleware::EndObject(o);
}

void AppendLog(middleware::JsonText& json, const model::Log& log) {
  JsonObject o = middleware::BeginObject(json);
  LogMembers(o, log);
  MarkerMembers(o, log);
  middleware::EndObject(o);
}

// The vehicle's name, the fuel and the consumption go between the entry's members and its markers,
// which is why LogMembers cannot write the markers itself.
void AppendLogWithVehicle(middleware::JsonText& json, const model::LogWithVehicle& entry) {
  JsonObject o = middleware::BeginObject(json);
  LogMembers(o, entry.log);
  Put(o, "vehicle_name", entry.VehicleName);
  PutIfSet(o, "fuel", entry.fuel);
  PutIfSet(o, "consumption_per_100km", entry.ConsumptionPer100Km);
  MarkerMembers(o, entry.log);
  middleware::EndObject(o);
}

// Each category is written unconditionally, so a client finds all four in every summary.
void AppendCostSummary(middleware::JsonText& json, const model::CostSummary& s) {
  JsonObject o = middleware::BeginObject(json);
  Put(o, "tankung", s.Tankung);
  Put(o, "wartung", s.Wartung);
  Put(o, "reparatur", s.Reparatur);
  Put(o, "notiz", s.Notiz);
  middleware::EndObject(o);
}

void AppendConsumptionResult(middleware::JsonText& json, const model::ConsumptionResult& r) {
  JsonObject o = middleware::BeginObject(json);
  Put(o, "vehicle_id", r.VehicleID);
  Put(o, "vehicle_name", r.VehicleName);
  PutIfSet(o, "fuel_name", r.FuelName);
  PutIfSet(o, "fuel_unit", r.FuelUnit);
  Put(o, "total_fuel", r.TotalFuel);
  Put(o, "total_distance", r.TotalDistance);
  PutOrNull(o, "average_consumption", r.AverageConsumption);
  Put(o, "consumption_unit", r.ConsumptionUnit);
  PutIfSet(o, "period_from", r.PeriodFrom);
  PutIfSet(o, "period_to", r.PeriodTo);
  middleware::EndObject(o);
}

}  // namespace handler
