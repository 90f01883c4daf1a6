// GET /api/vehicle-summaries
#include "model/summary.h"

#include "handler/handlers.h"
#include "handler/json_records.h"
#include "handler/reply.h"
#include "handler/request_rules.h"
#include "handler/vehicle_filters.h"
#include "middleware/chain.h"

namespace handler {
namespace {

using middleware::JsonObject;
using middleware::JsonText;

// Writes one card of the list. Plate, year and fuel unit are left out when unset, whereas the two
// consumption figures and the last entry are written as null, so a reader has to handle both
// forms.
void AppendSummary(JsonText& json, const model::VehicleSummary& s) {
  JsonObject o = middleware::BeginObject(json);
  middleware::AppendKey(o, "id");
  middleware::AppendInt(json, s.id);
  middleware::AppendKey(o, "name");
  middleware::AppendString(json, s.name);
  if (s.license_plate) {
    middleware::AppendKey(o, "license_plate");
    middleware::AppendString(json, *s.license_plate);
  }
  if (s.year) {
    middleware::AppendKey(o, "year");
    middleware::AppendInt(json, *s.year);
  }
  middleware::AppendKey(o, "current_odometer");
  middleware::AppendReal(json, s.current_odometer);
  if (s.fuel_unit) {
    middleware::AppendKey(o, "fuel_unit");
    middleware::AppendString(json, *s.fuel_unit);
  }
  middleware::AppendKey(o, "consumption_unit");
  middleware::AppendString(json, s.consumption_unit);
  // null rather than absent: a card tells "no figure yet" from a missing member.
  for (const auto& [key, value] : {std::pair{"latest_consumption", s.latest_consumption},
                                   std::pair{"average_consumption", s.average_consumption}}) {
    // The key is already written when the value is tested, so both branches must append something;
    // a key without a value would break the JSON.
    middleware::AppendKey(o, key);
    if (value) {
      middleware::AppendReal(json, *value);
    } else {
      middleware::AppendNull(json);
    }
  }
  middleware::AppendKey(o, "last_entry");
  if (s.last_entry) {
    middleware::AppendString(json, *s.last_entry);
  } else {
    middleware::AppendNull(json);
  }
  middleware::EndObject(o);
}

}  // namespace

void HandleListVehicleSummaries(middleware::ResponseWriter& w, const middleware::Request& r,
                                db::Pool& pool, const middleware::PathParams& /*path*/) {
  // Decoded once and then shared by the paging and the filters.
  const QueryParams query = ParseQuery(r.raw_query);
  const Paging paging = ReadPaging(query);
  const model::VehicleFilters filters = ReadVehicleFilters(query);
  // Checked before the store is asked, so overlong filters cost no query. The returned text is
  // itself the 400 message.
  if (auto refusal = VehicleFilterTooLong(filters)) {
    return middleware::WriteError(w, 400, *refusal);
  }
  auto page = model::GetVehicleSummaries(pool, filters, paging.limit, paging.offset);
  if (!page) {
    return WriteStoreFailure(w, "error listing vehicle summaries", page.error(),
                             "failed to list vehicle summaries");
  }
  // The total comes from the store and not from the page's length: with 120 matches and the
  // default limit, "total" is 120 beside at most 50 entries. Naming only `total` leaves the other
  // envelope members at their defaults, so "success" is written too.
  WriteData(w, 200, [&](JsonText& j) { AppendList(j, page->entries, AppendSummary); },
            {.total = page->total});
}

}  // namespace handler
