// GET /api/fuels
#include "model/fuel.h"
#include "handler/handlers.h"
#include "handler/json_records.h"
#include "handler/reply.h"

namespace handler {

// Reads neither the request nor the path, so there is no input to reject: the answer is either the
// list or the store's failure.
void HandleListFuels(middleware::ResponseWriter& w, const middleware::Request& /*r*/,
                     db::Pool& pool, const middleware::PathParams& /*path*/) {
  auto fuels = model::GetFuels(pool);
  if (!fuels) {
    return WriteStoreFailure(w, "error listing fuels", fuels.error(), "failed to list fuels");
  }
  WriteData(w, 200, [&](middleware::JsonText& j) { AppendList(j, *fuels, AppendFuel); });
}

}  // namespace handler
