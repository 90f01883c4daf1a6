// POST /api/vehicles, GET /api/vehicles, GET /api/vehicles/:id
#include "model/vehicle.h"

#include <optional>
#include <string_view>
#include <utility>

#include "handler/handlers.h"
#include "handler/json_body.h"
#include "handler/json_records.h"
#include "handler/reply.h"
#include "handler/request_rules.h"
#include "handler/vehicle_filters.h"
#include "middleware/chain.h"

namespace handler {
namespace {

using middleware::JsonText;

// The body of vehicle creation. Field names and keys cross in three places on purpose:
// WeightKg reads "weight", PowerKw reads "power" and Power reads "power_kw" (see
// DecodeCreateVehicle).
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

std::optional<createVehicleReq> DecodeCreateVehicle(std::string_view body) {
  createVehicleReq req;
  const BodyField fields[] = {
      {"name", &req.Name},
      {"manufacturer", &req.Manufacturer},
      {"model", &req.Model},
      {"year", &req.Year},
      {"description", &req.Description},
      {"license_plate", &req.LicensePlate},
      {"plate", &req.Plate},
      {"purchase_date", &req.PurchaseDate},
      {"weight", &req.WeightKg},
      {"power", &req.PowerKw},
      {"power_kw", &req.Power},
      {"max_odometer", &req.MaxOdometer},
      {"current_odometer", &req.CurrentOdometer},
      {"fuel_id", &req.FuelID},
  };
  if (!DecodeFields(body, fields)) return std::nullopt;
  return req;
}

template <class T>
std::optional<T> FirstOf(std::optional<T> first, std::optional<T> second) {
  return first ? first : second;
}

}  // namespace

// The listing's filters from the query: empty values and unreadable integers filter
// nothing.
model::VehicleFilters ReadVehicleFilters(const QueryParams& query) {
  return {
      .name = QueryText(query, "name"),
      .license_plate = QueryText(query, "license_plate"),
      .fuel_id = QueryFilterInteger(query, "fuel_id"),
      .manufacturer = QueryText(query, "manufacturer"),
      .model = QueryText(query, "model"),
      .year = QueryFilterInteger(query, "year"),
  };
}

void HandleCreateVehicle(middleware::ResponseWriter& w, const middleware::Request& r,
                         db::Pool& pool, const middleware::PathParams& /*path*/) {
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
  // Figures are bounded like an entry's, so that none is stored beyond what a double or an
  // integer column holds exactly (a year of 1e300 would become the smallest integer).
  std::string_view power_key = anyToFloat(req->Power) ? "power_kw" : "power";
  const std::pair<std::string_view, std::optional<double>> figures[] = {
      {"year", v.Year ? std::optional<double>(static_cast<double>(*v.Year)) : std::nullopt},
      {"weight", v.WeightKg},
      {power_key, v.PowerKw},
      {"max_odometer", v.MaxOdometer},
      {"current_odometer", v.CurrentOdometer},
  };
  for (const auto& [key, figure] : figures) {
    if (!refusal) refusal = BeyondFigureLimit(key, figure);
  }
  if (refusal) return middleware::WriteError(w, 400, *refusal);

  if (auto created = model::CreateVehicle(pool, v); !created) {
    return WriteStoreFailure(w, "error creating vehicle", created.error(),
                             "failed to create vehicle");
  }
  WriteData(w, 201, [&](JsonText& j) { AppendVehicle(j, v); });
}

void HandleListVehicles(middleware::ResponseWriter& w, const middleware::Request& r, db::Pool& pool,
                        const middleware::PathParams& /*path*/, ListingBudget& budget) {
  const QueryParams query = ParseQuery(r.raw_query);
  const Paging paging = ReadPaging(query);
  const model::VehicleFilters filters = ReadVehicleFilters(query);
  // A substring filter longer than the text it searches can match nothing stored through
  // this service, and one beyond SQLite's pattern length would fail the query: the
  // member's own text limit applies.
  std::optional<std::string> refusal = TooLong("name", filters.name, kShortTextLimit);
  if (!refusal) refusal = TooLong("manufacturer", filters.manufacturer, kShortTextLimit);
  if (!refusal) refusal = TooLong("model", filters.model, kShortTextLimit);
  if (refusal) return middleware::WriteError(w, 400, *refusal);
  // A large page waits for its place, as in HandleListLogs.
  std::optional<LargePagePlace> place;
  if (paging.limit > kLargePage) {
    auto total = model::CountVehicles(pool, filters);
    if (!total) {
      return WriteStoreFailure(w, "error listing vehicles", total.error(),
                               "failed to list vehicles");
    }
    if (IsLargePage(*total, paging.limit, paging.offset)) place.emplace(budget);
  }
  auto page = model::GetVehicles(pool, filters, paging.limit, paging.offset);
  if (!page) {
    return WriteStoreFailure(w, "error listing vehicles", page.error(), "failed to list vehicles");
  }
  // This envelope has no "success" member.
  WriteData(w, 200, [&](JsonText& j) { AppendList(j, page->entries, AppendVehicleListEntry); },
            {.success_member = false, .total = page->total});
}

void HandleGetVehicle(middleware::ResponseWriter& w, const middleware::Request& /*r*/,
                      db::Pool& pool, const middleware::PathParams& path) {
  std::optional<int64_t> id = extractID(path);
  if (!id) return middleware::WriteError(w, 400, "invalid vehicle ID");
  auto found = model::GetVehicleByID(pool, *id);
  if (!found) {
    return WriteStoreFailure(w, "error getting vehicle", found.error(), "failed to get vehicle");
  }
  if (!found->has_value()) return middleware::WriteError(w, 404, "vehicle not found");
  const model::VehicleDetail& detail = **found;
  WriteData(w, 200, [&](JsonText& j) { AppendVehicleDetail(j, detail); });
}

}  // namespace handler
