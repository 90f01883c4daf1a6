// POST /api/vehicles, GET /api/vehicles, GET/PUT/DELETE /api/vehicles/:id
#include <optional>
#include <string_view>
#include <utility>
#include <variant>

#include "handler/body_fields.h"
#include "handler/handlers.h"
#include "handler/json_body.h"
#include "handler/json_records.h"
#include "handler/reply.h"
#include "handler/request_rules.h"
#include "handler/vehicle_filters.h"
#include "middleware/chain.h"
#include "model/vehicle.h"

namespace handler {
namespace {

using middleware::JsonText;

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

std::optional<std::string> VehicleFilterTooLong(const model::VehicleFilters& filters) {
  // A substring filter longer than the text it searches can match nothing stored through
  // this service, and one beyond SQLite's pattern length would fail the query: the
  // member's own text limit applies.
  std::optional<std::string> refusal = TooLong("name", filters.name, kShortTextLimit);
  if (!refusal) refusal = TooLong("manufacturer", filters.manufacturer, kShortTextLimit);
  if (!refusal) refusal = TooLong("model", filters.model, kShortTextLimit);
  return refusal;
}

namespace {

// A creation or replacement body: the vehicle, and whether it gives a reading at all (a
// replacement without one keeps the hand reading).
struct VehicleBody {
  model::Vehicle vehicle;
  model::HandReading hand = model::HandReading::kGiven;
};

// The vehicle a creation or replacement body describes, or the 400 message that refuses
// it (checked in this order: decoding, name, fuel_id, text limits).
std::variant<VehicleBody, std::string> ReadVehicleBody(std::string_view body) {
  VehicleBody read;
  model::Vehicle& v = read.vehicle;
  // Two keys each for the plate and the power, the one named second in each pair winning
  // ("plate" over "license_plate", "power_kw" over "power"), and whether a reading is given
  // at all: members read by hand below.
  JsonAny license_plate, plate, power, power_kw, current_odometer;
  const Field fields[] = {
      {"name", AsSent{}, &v.Name},
      {"manufacturer", Loose{}, &v.Manufacturer},
      {"model", Loose{}, &v.Model},
      {"year", Loose{}, &v.Year},
      {"description", Loose{}, &v.Description},
      {"license_plate", AsSent{}, &license_plate},
      {"plate", AsSent{}, &plate},
      {"purchase_date", Loose{}, &v.PurchaseDate},
      {"weight", Loose{}, &v.WeightKg},
      {"power", AsSent{}, &power},
      {"power_kw", AsSent{}, &power_kw},
      {"max_odometer", Loose{}, &v.MaxOdometer},
      {"current_odometer", AsSent{}, &current_odometer},
      {"fuel_id", Loose{}, &v.FuelID},
  };
  if (std::optional<std::string> refusal = ReadFields(body, fields)) return *refusal;
  if (v.Name.empty()) return "name is required";

  if (current_odometer.kind == JsonAny::Kind::kNothing) read.hand = model::HandReading::kKept;
  v.LicensePlate = FirstOf(anyToStr(plate), anyToStr(license_plate));
  v.PowerKw = FirstOf(anyToFloat(power_kw), anyToFloat(power));
  if (!v.FuelID) return "fuel_id is required";
  v.CurrentOdometer = anyToFloat64(current_odometer);
  std::optional<std::string> refusal = TooLong("name", v.Name, kShortTextLimit);
  if (!refusal) refusal = TooLong("manufacturer", v.Manufacturer, kShortTextLimit);
  if (!refusal) refusal = TooLong("model", v.Model, kShortTextLimit);
  // The plate is named by the key it came from.
  std::string_view plate_key = anyToStr(plate) ? "plate" : "license_plate";
  if (!refusal) refusal = TooLong(plate_key, v.LicensePlate, kShortTextLimit);
  if (!refusal) refusal = TooLong("purchase_date", v.PurchaseDate, kShortTextLimit);
  if (!refusal) refusal = TooLong("description", v.Description, kLongTextLimit);
  // Figures are bounded like an entry's, so that none is stored beyond what a double or an
  // integer column holds exactly (a year of 1e300 would become the smallest integer).
  std::string_view power_key = anyToFloat(power_kw) ? "power_kw" : "power";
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
  if (refusal) return *refusal;
  return read;
}

constexpr Refusal<model::ChangeOutcome> kVehicleRefusals[] = {
    {model::ChangeOutcome::kNotFound, 404, "vehicle not found"},
    {model::ChangeOutcome::kConflict, 412, "vehicle changed"},
    {model::ChangeOutcome::kHasEntries, 409, "vehicle has entries"},
};

}  // namespace

void HandleCreateVehicle(middleware::ResponseWriter& w, const middleware::Request& r,
                         db::Pool& pool, const middleware::PathParams& /*path*/) {
  std::variant<VehicleBody, std::string> read = ReadVehicleBody(r.body);
  if (auto* refusal = std::get_if<std::string>(&read)) {
    return middleware::WriteError(w, 400, *refusal);
  }
  model::Vehicle& v = std::get<VehicleBody>(read).vehicle;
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
  if (auto refusal = VehicleFilterTooLong(filters)) {
    return middleware::WriteError(w, 400, *refusal);
  }
  std::optional<LargePagePlace> place;
  auto waited =
      WaitIfLargePage(place, paging, budget, [&] { return model::CountVehicles(pool, filters); });
  if (!waited) {
    return WriteStoreFailure(w, "error listing vehicles", waited.error(),
                             "failed to list vehicles");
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
  auto found = model::GetVehicleVersioned(pool, *id);
  if (!found) {
    return WriteStoreFailure(w, "error getting vehicle", found.error(), "failed to get vehicle");
  }
  if (!found->has_value()) return middleware::WriteError(w, 404, "vehicle not found");
  const model::Versioned<model::VehicleDetail>& detail = **found;
  middleware::SetHeader(w.Header(), "ETag", ETagText(detail.version));
  WriteData(w, 200, [&](JsonText& j) { AppendVehicleDetail(j, detail.record); });
}

void HandleUpdateVehicle(middleware::ResponseWriter& w, const middleware::Request& r,
                         db::Pool& pool, const middleware::PathParams& path) {
  std::optional<int64_t> id = extractID(path);
  if (!id) return middleware::WriteError(w, 400, "invalid vehicle ID");
  std::variant<VehicleBody, std::string> read = ReadVehicleBody(r.body);
  if (auto* refusal = std::get_if<std::string>(&read)) {
    return middleware::WriteError(w, 400, *refusal);
  }
  const VehicleBody& body = std::get<VehicleBody>(read);
  auto changed = model::UpdateVehicle(pool, *id, body.vehicle, body.hand, ReadIfMatch(r));
  if (!changed) {
    return WriteStoreFailure(w, "error updating vehicle", changed.error(),
                             "failed to update vehicle");
  }
  if (WriteRefusal(w, changed->outcome, kVehicleRefusals)) return;
  middleware::SetHeader(w.Header(), "ETag", ETagText(changed->record.version));
  WriteData(w, 200, [&](JsonText& j) { AppendVehicleDetail(j, changed->record.record); });
}

void HandleDeleteVehicle(middleware::ResponseWriter& w, const middleware::Request& r,
                         db::Pool& pool, const middleware::PathParams& path) {
  std::optional<int64_t> id = extractID(path);
  if (!id) return middleware::WriteError(w, 400, "invalid vehicle ID");
  const bool with_entries = QueryValue(ParseQuery(r.raw_query), "with_entries") == "true";
  auto removed = model::DeleteVehicle(pool, *id, ReadIfMatch(r), with_entries);
  if (!removed) {
    return WriteStoreFailure(w, "error deleting vehicle", removed.error(),
                             "failed to delete vehicle");
  }
  if (WriteRefusal(w, removed->change.outcome, kVehicleRefusals)) return;
  // One shape whether entries went with it or not: {"entries_removed":N,"vehicle":{...}}.
  WriteData(w, 200, [&](JsonText& j) {
    middleware::JsonObject o = middleware::BeginObject(j);
    middleware::AppendKey(o, "entries_removed");
    middleware::AppendInt(j, removed->entries_removed);
    middleware::AppendKey(o, "vehicle");
    AppendVehicleDetail(j, removed->change.record.record);
    middleware::EndObject(o);
  });
}

}  // namespace handler
