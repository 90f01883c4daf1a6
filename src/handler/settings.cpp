#include "handler/settings.h"

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "handler/json_body.h"
#include "handler/json_records.h"
#include "handler/reply.h"
#include "middleware/chain.h"
#include "middleware/json.h"
#include "model/settings.h"

namespace handler {
namespace {

// A member of the body: its value as sent, and the rule a value must meet.
struct SettingField {
  std::string_view key;
  bool (*allowed)(std::string_view value);
  std::string_view refusal;
  JsonAny sent;
};

template <size_t N>
bool OneOf(std::string_view value, const std::string_view (&choices)[N]) {
  return std::find(std::begin(choices), std::end(choices), value) != std::end(choices);
}

// A currency code's form (three capital letters); which codes exist is the browser's to know.
bool IsCurrency(std::string_view v) {
  return v.size() == 3 &&
         std::all_of(v.begin(), v.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}
constexpr std::string_view kDistances[] = {"km", "mi"};
constexpr std::string_view kVolumes[] = {"L", "usgal", "impgal"};
constexpr std::string_view kConsumptions[] = {"l100", "kml", "mpgus", "mpguk"};
constexpr std::string_view kElectric[] = {"kwh100", "mikwh"};
bool IsDistance(std::string_view v) { return OneOf(v, kDistances); }
bool IsVolume(std::string_view v) { return OneOf(v, kVolumes); }
bool IsConsumption(std::string_view v) { return OneOf(v, kConsumptions); }
bool IsElectric(std::string_view v) { return OneOf(v, kElectric); }

// A member of the change: not mentioned when missing; cleared when null or ""; otherwise a
// text that meets its rule. False when it does not.
bool ReadField(const SettingField& field, model::SettingChange& change) {
  const JsonAny& v = field.sent;
  if (v.kind == JsonAny::Kind::kNothing) return true;  // missing or null: see below
  if (v.kind != JsonAny::Kind::kText) return false;
  change.mentioned = true;
  if (v.text.empty()) return true;
  if (!field.allowed(v.text)) return false;
  change.value = v.text;
  return true;
}

void WriteSettings(middleware::ResponseWriter& w, const model::Settings& s) {
  WriteData(w, 200, [&](middleware::JsonText& json) {
    middleware::JsonObject o = middleware::BeginObject(json);
    // In byte order of the keys, as the other replies.
    PutIfSet(o, "consumption", s.Consumption);
    PutIfSet(o, "currency", s.Currency);
    PutIfSet(o, "distance", s.Distance);
    PutIfSet(o, "electric", s.Electric);
    PutIfSet(o, "volume", s.Volume);
    middleware::EndObject(o);
  });
}

}  // namespace

void HandleGetSettings(middleware::ResponseWriter& w, const middleware::Request& /*r*/,
                       db::Pool& pool, const middleware::PathParams& /*path*/) {
  auto settings = model::GetSettings(pool);
  if (!settings) {
    return WriteStoreFailure(w, "error reading settings", settings.error(),
                             "failed to get settings");
  }
  WriteSettings(w, *settings);
}

void HandlePutSettings(middleware::ResponseWriter& w, const middleware::Request& r, db::Pool& pool,
                       const middleware::PathParams& /*path*/) {
  SettingField fields[] = {
      {"currency", IsCurrency, "invalid currency", {}},
      {"distance", IsDistance, "invalid distance", {}},
      {"volume", IsVolume, "invalid volume", {}},
      {"consumption", IsConsumption, "invalid consumption", {}},
      {"electric", IsElectric, "invalid electric", {}},
  };
  const BodyField body_fields[] = {
      {fields[0].key, &fields[0].sent}, {fields[1].key, &fields[1].sent},
      {fields[2].key, &fields[2].sent}, {fields[3].key, &fields[3].sent},
      {fields[4].key, &fields[4].sent},
  };
  // Null reads as missing in a JsonAny field; it clears the member all the same.
  auto decoded = DecodeBody(r.body);
  if (!decoded || decoded->is_null || !DecodeFields(r.body, body_fields)) {
    return middleware::WriteError(w, 400, "invalid JSON body");
  }
  model::SettingsChange change;
  model::SettingChange* changes[] = {&change.Currency, &change.Distance, &change.Volume,
                                     &change.Consumption, &change.Electric};
  for (size_t i = 0; i < std::size(fields); ++i) {
    if (!ReadField(fields[i], *changes[i]))
      return middleware::WriteError(w, 400, fields[i].refusal);
  }
  for (const BodyMember& member : decoded->members) {
    if (member.kind != BodyMember::Kind::kNull) continue;
    for (size_t i = 0; i < std::size(fields); ++i) {
      if (member.key == fields[i].key) *changes[i] = {true, std::nullopt};
    }
  }
  auto settings = model::ChangeSettings(pool, change);
  if (!settings) {
    return WriteStoreFailure(w, "error saving settings", settings.error(),
                             "failed to save settings");
  }
  WriteSettings(w, *settings);
}

}  // namespace handler
