// POST /api/vehicles, GET /api/vehicles, GET /api/vehicles/:id
#include <array>
#include <map>

#include "base/log.h"
#include "handler/handlers.h"
#include "handler/json_body.h"
#include "handler/json_records.h"
#include "handler/request_rules.h"
#include "middleware/chain.h"
#include "model/vehicle.h"

namespace handler {
namespace {

using middleware::JsonText;

// The body of vehicle creation. Field names and keys cross in three places on purpose:
// WeightKg reads "weight", PowerKw reads "power" and Power reads "power_kw".
struct createVehicleReq {
  std::string Name;
  JsonAny Manufacturer;
  JsonAny Model;
  JsonAny Year;
  JsonAny Description;
  JsonAny LicensePlate;
  JsonAny Plate;
  JsonAny PurchaseDate;
  JsonAny WeightKg;
  JsonAny PowerKw;
  JsonAny Power;
  JsonAny MaxOdometer;
  JsonAny CurrentOdometer;
  JsonAny FuelID;
};

const std::vector<std::string_view> kCreateVehicleKeys{
    "name",
    "manufacturer",
    "model",
    "year",
    "description",
    "license_plate",
    "plate",
    "purchase_date",
    "weight",
    "power",
    "power_kw",
    "max_odometer",
    "current_odometer",
    "fuel_id",
};

// The request's fields in the order of kCreateVehicleKeys, after the name.
std::array<JsonAny*, 13> AnyFields(createVehicleReq& req) {
  return {&req.Manufacturer, &req.Model, &req.Year,         &req.Description,
          &req.LicensePlate, &req.Plate, &req.PurchaseDate, &req.WeightKg,
          &req.PowerKw,      &req.Power, &req.MaxOdometer,  &req.CurrentOdometer,
          &req.FuelID};
}

std::optional<createVehicleReq> DecodeCreateVehicle(std::string_view body) {
  std::optional<DecodedBody> decoded = DecodeBody(body);
  if (!decoded) return std::nullopt;
  createVehicleReq req;
  auto any_fields = AnyFields(req);
  for (const BodyMember& member : decoded->members) {
    int index = FieldIndex(member.key, kCreateVehicleKeys);
    if (index < 0) continue;
    bool ok = index == 0 ? DecodeText(member, req.Name)
                         : DecodeAny(member, *any_fields[static_cast<size_t>(index) - 1]);
    if (!ok) return std::nullopt;
  }
  return req;
}

template <class T>
std::optional<T> FirstOf(std::optional<T> first, std::optional<T> second) {
  return first ? first : second;
}

}  // namespace

void HandleCreateVehicle(middleware::ResponseWriter& w, const middleware::Request& r) {
  std::optional<createVehicleReq> req = DecodeCreateVehicle(r.body);
  if (!req) return middleware::WriteError(w, 400, "invalid JSON body");
  if (req->Name.empty()) return middleware::WriteError(w, 400, "name is required");

  model::Vehicle v;
  v.Name = req->Name;
  v.LicensePlate = FirstOf(anyToStr(req->Plate), anyToStr(req->LicensePlate));
  v.PowerKw = FirstOf(anyToFloat(req->Power), anyToFloat(req->PowerKw));
  v.FuelID = anyToInt(req->FuelID);
  if (!v.FuelID) return middleware::WriteError(w, 400, "fuel_id is required");
  v.Manufacturer = anyToStr(req->Manufacturer);
  v.Model = anyToStr(req->Model);
  v.Year = anyToInt(req->Year);
  v.Description = anyToStr(req->Description);
  v.PurchaseDate = anyToStr(req->PurchaseDate);
  v.WeightKg = anyToFloat(req->WeightKg);
  v.CurrentOdometer = anyToFloat64(req->CurrentOdometer);
  v.MaxOdometer = anyToFloat(req->MaxOdometer);
  std::optional<std::string> refusal = TooLong("name", v.Name, kShortTextLimit);
  if (!refusal) refusal = TooLong("manufacturer", v.Manufacturer, kShortTextLimit);
  if (!refusal) refusal = TooLong("model", v.Model, kShortTextLimit);
  // The plate is named by the key it came from.
  std::string_view plate_key = anyToStr(req->Plate) ? "plate" : "license_plate";
  if (!refusal) refusal = TooLong(plate_key, v.LicensePlate, kShortTextLimit);
  if (!refusal) refusal = TooLong("purchase_date", v.PurchaseDate, kShortTextLimit);
  if (!refusal) refusal = TooLong("description", v.Description, kLongTextLimit);
  if (refusal) return middleware::WriteError(w, 400, *refusal);

  if (auto created = model::CreateVehicle(middleware::PoolOf(r.context), v); !created) {
    base::LogLine("error creating vehicle: " + created.error().message);
    return middleware::WriteError(w, 500, "failed to create vehicle");
  }
  middleware::WriteJSON(w, 201,
                        middleware::JsonMap{
                            {"data", [&](JsonText& j) { AppendVehicle(j, v); }},
                            {"success", [](JsonText& j) { middleware::AppendBool(j, true); }},
                        });
}

void HandleListVehicles(middleware::ResponseWriter& w, const middleware::Request& r) {
  std::map<std::string, std::string> filters;
  for (const char* key : {"name", "license_plate", "fuel_id", "manufacturer", "model", "year"}) {
    std::string value = QueryValue(r.raw_query, key);
    if (!value.empty()) filters[key] = std::move(value);
  }
  Paging paging = ReadPaging(r.raw_query);
  auto page =
      model::GetVehicles(middleware::PoolOf(r.context), filters, paging.limit, paging.offset);
  if (!page) {
    base::LogLine("error listing vehicles: " + page.error().message);
    return middleware::WriteError(w, 500, "failed to list vehicles");
  }
  // This envelope has no "success" member.
  middleware::WriteJSON(
      w, 200,
      middleware::JsonMap{
          {"data", [&](JsonText& j) { AppendList(j, page->entries, AppendVehicleListEntry); }},
          {"total", [&](JsonText& j) { middleware::AppendInt(j, page->total); }},
      });
}

void HandleGetVehicle(middleware::ResponseWriter& w, const middleware::Request& r) {
  std::optional<int64_t> id = extractID(r);
  if (!id) return middleware::WriteError(w, 400, "invalid vehicle ID");
  auto found = model::GetVehicleByID(middleware::PoolOf(r.context), *id);
  if (!found) {
    base::LogLine("error getting vehicle: " + found.error().message);
    return middleware::WriteError(w, 500, "failed to get vehicle");
  }
  if (!found->has_value()) return middleware::WriteError(w, 404, "vehicle not found");
  const model::VehicleDetail& detail = **found;
  middleware::WriteJSON(w, 200,
                        middleware::JsonMap{
                            {"data", [&](JsonText& j) { AppendVehicleDetail(j, detail); }},
                            {"success", [](JsonText& j) { middleware::AppendBool(j, true); }},
                        });
}

}  // namespace handler
