// The JSON forms of the logbook's records: members in declared order, embedded records
// flattened, absent optionals omitted (average_consumption alone is written as null); and
// the member writer that every reply's objects use.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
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

// The one writer of object members, with a named policy for absent values:
//   Put        a value that is always there;
//   PutIfSet   an optional omitted when absent (the records above: a member appears only
//              when the record has it);
//   PutOrNull  an optional written as null when absent (the replies that came later, and
//              average_consumption, so that a client tells "no figure" from a missing
//              member).
// Inline: the statistics write hundreds of thousands of members per reply.
inline void Put(middleware::JsonObject& o, std::string_view key, int64_t value) {
  middleware::AppendKey(o, key);
  middleware::AppendInt(o.json, value);
}
inline void Put(middleware::JsonObject& o, std::string_view key, double value) {
  middleware::AppendKey(o, key);
  middleware::AppendReal(o.json, value);
}
inline void Put(middleware::JsonObject& o, std::string_view key, std::string_view value) {
  middleware::AppendKey(o, key);
  middleware::AppendString(o.json, value);
}
// A fuel as an object of its own.
void Put(middleware::JsonObject& o, std::string_view key, const model::Fuel& fuel);
// Not an overload of Put: a string literal would convert to bool before string_view.
inline void PutBool(middleware::JsonObject& o, std::string_view key, bool value) {
  middleware::AppendKey(o, key);
  middleware::AppendBool(o.json, value);
}
template <class T>
void PutIfSet(middleware::JsonObject& o, std::string_view key, const std::optional<T>& value) {
  if (value) Put(o, key, *value);
}
template <class T>
void PutOrNull(middleware::JsonObject& o, std::string_view key, const std::optional<T>& value) {
  if (value) return Put(o, key, *value);
  middleware::AppendKey(o, key);
  middleware::AppendNull(o.json);
}

// A list of `count` items, the item at each index written by `append_at(json, index)`:
// [] when empty, never null. A long one goes to the text's sink in pieces as it is
// written (see WriteJSON).
template <class AppendAt>
void AppendEach(middleware::JsonText& json, size_t count, AppendAt append_at) {
  json.out.push_back('[');
  for (size_t i = 0; i < count; ++i) {
    if (i > 0) json.out.push_back(',');
    append_at(json, i);
    middleware::FlushIfFull(json, middleware::kBodyPiece);
  }
  json.out.push_back(']');
}

// The list of `items`, each written by `append(json, item)`.
template <class T, class AppendItem>
void AppendList(middleware::JsonText& json, const std::vector<T>& items, AppendItem append) {
  AppendEach(json, items.size(), [&](middleware::JsonText& j, size_t i) { append(j, items[i]); });
}

}  // namespace handler
