// GET /api/vehicles/:id/statistics
#include "model/statistics.h"

#include "handler/handlers.h"
#include "handler/json_records.h"
#include "handler/reply.h"
#include "handler/request_rules.h"
#include "middleware/chain.h"

namespace handler {
namespace {

using middleware::JsonObject;
using middleware::JsonText;

void Real(JsonObject& o, std::string_view key, double value) {
  middleware::AppendKey(o, key);
  middleware::AppendReal(o.json, value);
}
// Written as null when absent: a chart tells "no figure" from 0.
void RealOrNull(JsonObject& o, std::string_view key, const std::optional<double>& value) {
  middleware::AppendKey(o, key);
  if (value) {
    middleware::AppendReal(o.json, *value);
  } else {
    middleware::AppendNull(o.json);
  }
}
void Text(JsonObject& o, std::string_view key, std::string_view value) {
  middleware::AppendKey(o, key);
  middleware::AppendString(o.json, value);
}
void Bool(JsonObject& o, std::string_view key, bool value) {
  middleware::AppendKey(o, key);
  middleware::AppendBool(o.json, value);
}
void Int(JsonObject& o, std::string_view key, int64_t value) {
  middleware::AppendKey(o, key);
  middleware::AppendInt(o.json, value);
}
// A map's keys in byte order, as every map of the API.
void Costs(JsonObject& o, std::string_view key, const std::map<std::string, double>& costs) {
  middleware::AppendKey(o, key);
  JsonObject inner = middleware::BeginObject(o.json);
  for (const auto& [kind, cost] : costs) Real(inner, kind, cost);
  middleware::EndObject(inner);
}

void AppendFill(JsonText& json, const model::Fill& fill, const model::FillFigure& figure) {
  JsonObject o = middleware::BeginObject(json);
  Int(o, "log_id", fill.log_id);
  Text(o, "datetime", fill.datetime);
  Real(o, "odometer", fill.odometer);
  Real(o, "quantity", fill.quantity);
  Bool(o, "full_tank", fill.full_tank);
  Bool(o, "missed_before", fill.missed_before);
  RealOrNull(o, "value", figure.value);
  if (figure.inconsistent) Bool(o, "inconsistent", true);
  middleware::EndObject(o);
}

void AppendConsumption(JsonText& json, const model::VehicleStatistics& s) {
  JsonObject o = middleware::BeginObject(json);
  RealOrNull(o, "average", s.average);
  Text(o, "unit", s.unit);
  middleware::AppendKey(o, "fills");
  json.out.push_back('[');
  for (size_t i = 0; i < s.fills.size(); ++i) {
    if (i > 0) json.out.push_back(',');
    AppendFill(json, s.fills[i], s.figures[i]);
    middleware::FlushIfFull(json, middleware::kBodyPiece);
  }
  json.out.push_back(']');
  middleware::EndObject(o);
}

void AppendStatistics(JsonText& json, const model::VehicleStatistics& s) {
  JsonObject o = middleware::BeginObject(json);
  middleware::AppendKey(o, "consumption");
  AppendConsumption(json, s);
  Real(o, "distance", s.distance);
  Real(o, "fuel_total", s.fuel_total);
  Real(o, "cost_total", s.cost_total);
  Costs(o, "cost_by_kind", s.cost_by_kind);
  RealOrNull(o, "cost_per_km", s.cost_per_km);
  middleware::AppendKey(o, "months");
  AppendList(json, s.months, [](JsonText& j, const model::MonthFigures& m) {
    JsonObject month = middleware::BeginObject(j);
    Text(month, "month", m.month);
    Costs(month, "cost_by_kind", m.cost_by_kind);
    Real(month, "distance", m.distance);
    middleware::EndObject(month);
  });
  middleware::AppendKey(o, "price_per_unit");
  AppendList(json, s.price_per_unit, [](JsonText& j, const model::UnitPrice& p) {
    JsonObject price = middleware::BeginObject(j);
    Int(price, "log_id", p.log_id);
    Text(price, "datetime", p.datetime);
    Real(price, "value", p.value);
    middleware::EndObject(price);
  });
  middleware::EndObject(o);
}

}  // namespace

void HandleStatistics(middleware::ResponseWriter& w, const middleware::Request& r, db::Pool& pool,
                      const middleware::PathParams& path) {
  std::optional<int64_t> id = extractID(path);
  if (!id) return middleware::WriteError(w, 400, "invalid vehicle ID");
  const QueryParams query = ParseQuery(r.raw_query);
  auto found =
      model::GetStatistics(pool, *id, QueryText(query, "date_from"), QueryText(query, "date_to"));
  if (!found) {
    return WriteStoreFailure(w, "error getting statistics", found.error(),
                             "failed to get statistics");
  }
  if (!found->has_value()) return middleware::WriteError(w, 404, "vehicle not found");
  const model::VehicleStatistics& statistics = **found;
  WriteData(w, 200, [&](JsonText& j) { AppendStatistics(j, statistics); });
}

}  // namespace handler
