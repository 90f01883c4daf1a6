// GET /api/settings and PUT /api/settings: the logbook's currency and default units.
#pragma once

#include "db/store.h"
#include "middleware/http.h"

namespace handler {

// 200 with the settings chosen so far ({} when none).
void HandleGetSettings(middleware::ResponseWriter& w, const middleware::Request& r, db::Pool& pool,
                       const middleware::PathParams& path);
// Sets the members the body names (a text each; null or "" clears one), leaves the others,
// and answers 200 with the settings as they are then; 400 for a value outside a member's
// choices, and nothing changes.
void HandlePutSettings(middleware::ResponseWriter& w, const middleware::Request& r, db::Pool& pool,
                       const middleware::PathParams& path);

}  // namespace handler
