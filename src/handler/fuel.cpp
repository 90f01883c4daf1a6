// GET /api/fuels
#include "model/fuel.h"
#include "base/log.h"
#include "handler/handlers.h"
#include "handler/json_records.h"
#include "middleware/chain.h"

namespace handler {

void HandleListFuels(middleware::ResponseWriter& w, const middleware::Request& r) {
  auto fuels = model::GetFuels(middleware::PoolOf(r.context));
  if (!fuels) {
    base::LogLine("error listing fuels: " + fuels.error().message);
    middleware::WriteError(w, 500, "failed to list fuels");
    return;
  }
  middleware::WriteJSON(
      w, 200,
      middleware::JsonMap{
          {"data", [&](middleware::JsonText& j) { AppendList(j, *fuels, AppendFuel); }},
          {"success", [](middleware::JsonText& j) { middleware::AppendBool(j, true); }},
      });
}

}  // namespace handler
