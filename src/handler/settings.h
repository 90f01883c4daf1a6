// GET /api/settings and PUT /api/settings: the logbook's currency and default units.
#pragma once

#include <string_view>

#include "db/store.h"
#include "middleware/http.h"
#include "middleware/json.h"
#include "model/settings.h"

namespace handler {

// 200 with the settings chosen so far ({} when none).
void HandleGetSettings(middleware::ResponseWriter& w, const middleware::Request& r, db::Pool& pool,
                       const middleware::PathParams& path);
// Sets the members the body names (a text each; null or "" clears one), leaves the others,
// and answers 200 with the settings as they are then; 400 for a value outside a member's
// choices, and nothing changes.
void HandlePutSettings(middleware::ResponseWriter& w, const middleware::Request& r, db::Pool& pool,
                       const middleware::PathParams& path);

// For a backup and its restore, by the same rules as the routes:
// The member of `change` that the setting `key` is; nullptr for a name no setting has.
model::SettingChange* SettingMember(model::SettingsChange& change, std::string_view key);
// Whether `value` is one of the choices of the known setting `key`.
bool SettingAllowed(std::string_view key, std::string_view value);
// The chosen settings as a JSON object, in byte order of the keys ({} when none).
void AppendSettings(middleware::JsonText& json, const model::Settings& settings);

}  // namespace handler
