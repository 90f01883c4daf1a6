// GET /api/vehicles/:id/statistics
#include "model/statistics.h"

#include "handler/handlers.h"
#include "handler/json_records.h"
#include "handler/listing_budget.h"
#include "handler/reply.h"
#include "handler/request_rules.h"
#include "middleware/chain.h"
#include "model/log.h"

namespace handler {
namespace {

using middleware::JsonObject;
using middleware::JsonText;

// A map's keys in byte order, as every map of the API.
void Costs(JsonObject& o, std::string_view key, const std::map<std::string, double>& costs) {
  // Writes `key` and an object of cost per kind as its value, {} for an empty map. std::map
  // iterates in the order of its keys, so no sorting is needed. The inner object must be ended
  // before the next key goes into `o`.
  middleware::AppendKey(o, key);
  JsonObject inner = middleware::BeginObject(o.json);
  for (const auto& [kind, cost] : costs) Put(inner, kind, cost);
  middleware::EndObject(inner);
}

// Writes one fill with the figure worked out for it. "value" is null when there is no figure,
// while "inconsistent" appears only when it is true, so a reader must take its absence as false.
void AppendFill(JsonText& json, const model::Fill& fill, const model::FillFigure& figure) {
  JsonObject o = middleware::BeginObject(json);
  Put(o, "log_id", fill.log_id);
  Put(o, "datetime", fill.datetime);
  Put(o, "odometer", fill.odometer);
  Put(o, "quantity", fill.quantity);
  PutBool(o, "full_tank", fill.full_tank);
  PutBool(o, "missed_before", fill.missed_before);
  PutOrNull(o, "value", figure.value);
  if (figure.inconsistent) PutBool(o, "inconsistent", true);
  middleware::EndObject(o);
}

void AppendConsumption(JsonText& json, const model::VehicleStatistics& s) {
  JsonObject o = middleware::BeginObject(json);
  PutOrNull(o, "average", s.average);
  Put(o, "unit", s.unit);
  middleware::AppendKey(o, "fills");
  // Fills and figures are parallel lists: figures[i] belongs to fills[i]. There must be at least
  // as many figures as fills, since the index runs over the fills and is not checked against the
  // other list.
  AppendEach(json, s.fills.size(),
             [&s](JsonText& j, size_t i) { AppendFill(j, s.fills[i], s.figures[i]); });
  middleware::EndObject(o);
}

// Nested values go straight to `json`, the text that `o` also writes to. Each AppendKey must
// therefore be followed by exactly one value before the next member is put.
void AppendStatistics(JsonText& json, const model::VehicleStatistics& s) {
  JsonObject o = middleware::BeginObject(json);
  middleware::AppendKey(o, "consumption");
  AppendConsumption(json, s);
  Put(o, "distance", s.distance);
  Put(o, "fuel_total", s.fuel_total);
  Put(o, "cost_total", s.cost_total);
  Costs(o, "cost_by_kind", s.cost_by_kind);
  PutOrNull(o, "cost_per_km", s.cost_per_km);
  middleware::AppendKey(o, "months");
  AppendList(json, s.months, [](JsonText& j, const model::MonthFigures& m) {
    JsonObject month = middleware::BeginObject(j);
    Put(month, "month", m.month);
    Costs(month, "cost_by_kind", m.cost_by_kind);
    Put(month, "distance", m.distance);
    middleware::EndObject(month);
  });
  middleware::AppendKey(o, "price_per_unit");
  AppendList(json, s.price_per_unit, [](JsonText& j, const model::UnitPrice& p) {
    JsonObject price = middleware::BeginObject(j);
    Put(price, "log_id", p.log_id);
    Put(price, "datetime", p.datetime);
    Put(price, "value", p.value);
    middleware::EndObject(price);
  });
  middleware::EndObject(o);
}

}  // namespace

// Works in the order id, wait, read, write, and each step returns its own error reply, so a bad id
// costs neither a count nor a wait.
void HandleStatistics(middleware::ResponseWriter& w, const middleware::Request& r, db::Pool& pool,
                      const middleware::PathParams& path, ListingBudget& budget) {
  std::optional<int64_t> id = extractID(path);
  if (!id) return middleware::WriteError(w, 400, "invalid vehicle ID");
  // Weighed by all of the vehicle's entries, whatever the period: the fills before it
  // are read too, for the chains that reach into it.
  std::optional<LargePagePlace> place;
  // `place` belongs to the handler's scope and not to this call, so what is put in it lasts until
  // the reply has been written or an early return leaves the function. The count can fail like any
  // other read, which is why the result is checked before going on.
  auto waited = WaitIfLargePage(place, {.limit = kEveryEntry}, budget,
                                [&] { return model::CountLogs(pool, {.vehicle_id = *id}); });
  if (!waited) {
    return WriteStoreFailure(w, "error getting statistics", waited.error(),
                             "failed to get statistics");
  }
  // The temporary QueryParams lives to the end of this statement, long enough for QueryText to
  // copy the dates out of it.
  auto found = model::GetStatistics(pool, *id, ReadPeriod(ParseQuery(r.raw_query)));
  if (!found) {
    return WriteStoreFailure(w, "error getting statistics", found.error(),
                             "failed to get statistics");
  }
  // Two layers: the outer result failed if the store did, answered with 500 above; an empty
  // optional inside a good result means there is no such vehicle.
  if (!found->has_value()) return middleware::WriteError(w, 404, "vehicle not found");
  // The first * opens the result, the second the optional. The reference points into `found`,
  // which outlives the WriteData call.
  const model::VehicleStatistics& statistics = **found;
  WriteData(w, 200, [&](JsonText& j) { AppendStatistics(j, statistics); });
}

}  // namespace handler
