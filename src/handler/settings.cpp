#include "handler/settings.h"

#include <algorithm>
#include <array>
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

// A setting's member name, the rule its value must meet and PUT's refusal when it does not.
struct SettingRule {
  std::string_view key;
  bool (*allowed)(std::string_view value);
  std::string_view refusal;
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

// In the order of the members of model::SettingsChange.
constexpr SettingRule kRules[] = {
    {"currency", IsCurrency, "invalid currency"},
    {"distance", IsDistance, "invalid distance"},
    {"volume", IsVolume, "invalid volume"},
    {"consumption", IsConsumption, "invalid consumption"},
    {"electric", IsElectric, "invalid electric"},
};

std::array<model::SettingChange*, std::size(kRules)> Members(model::SettingsChange& change) {
  return {&change.Currency, &change.Distance, &change.Volume, &change.Consumption,
          &change.Electric};
}

// A member of the change: not mentioned when missing; cleared when null or ""; otherwise a
// text that meets its rule. False when it does not.
bool ReadField(const SettingRule& rule, const JsonAny& v, model::SettingChange& change) {
  if (v.kind == JsonAny::Kind::kNothing) return true;  // missing or null: see below
  if (v.kind != JsonAny::Kind::kText) return false;
  change.mentioned = true;
  if (v.text.empty()) return true;
  if (!rule.allowed(v.text)) return false;
  change.value = v.text;
  return true;
}

void WriteSettings(middleware::ResponseWriter& w, const model::Settings& s) {
  WriteData(w, 200, [&](middleware::JsonText& json) { AppendSettings(json, s); });
}

}  // namespace

model::SettingChange* SettingMember(model::SettingsChange& change, std::string_view key) {
  const auto members = Members(change);
  for (size_t i = 0; i < std::size(kRules); ++i) {
    if (kRules[i].key == key) return members[i];
  }
  return nullptr;
}

bool SettingAllowed(std::string_view key, std::string_view value) {
  const auto* rule = std::find_if(std::begin(kRules), std::end(kRules),
                                  [&](const SettingRule& r) { return r.key == key; });
  return rule != std::end(kRules) && rule->allowed(value);
}

void AppendSettings(middleware::JsonText& json, const model::Settings& s) {
  middleware::JsonObject o = middleware::BeginObject(json);
  // In byte order of the keys, as the other replies.
  PutIfSet(o, "consumption", s.Consumption);
  PutIfSet(o, "currency", s.Currency);
  PutIfSet(o, "distance", s.Distance);
  PutIfSet(o, "electric", s.Electric);
  PutIfSet(o, "volume", s.Volume);
  middleware::EndObject(o);
}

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
  std::array<JsonAny, std::size(kRules)> sent;
  const BodyField body_fields[] = {
      {kRules[0].key, &sent[0]}, {kRules[1].key, &sent[1]}, {kRules[2].key, &sent[2]},
      {kRules[3].key, &sent[3]}, {kRules[4].key, &sent[4]},
  };
  // Null reads as missing in a JsonAny field; it clears the member all the same.
  auto decoded = DecodeBody(r.body);
  if (!decoded || decoded->is_null || !DecodeFields(r.body, body_fields)) {
    return middleware::WriteError(w, 400, "invalid JSON body");
  }
  model::SettingsChange change;
  const auto changes = Members(change);
  for (size_t i = 0; i < std::size(kRules); ++i) {
    if (!ReadField(kRules[i], sent[i], *changes[i]))
      return middleware::WriteError(w, 400, kRules[i].refusal);
  }
  for (const BodyMember& member : decoded->members) {
    if (member.kind != BodyMember::Kind::kNull) continue;
    for (size_t i = 0; i < std::size(kRules); ++i) {
      if (member.key == kRules[i].key) *changes[i] = {true, std::nullopt};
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
