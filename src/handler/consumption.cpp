// GET /api/vehicles/:id/consumption
#include "model/consumption.h"
#include "handler/handlers.h"
#include "handler/json_records.h"
#include "handler/reply.h"
#include "handler/request_rules.h"
#include "middleware/chain.h"

namespace handler {

void HandleConsumption(middleware::ResponseWriter& w, const middleware::Request& r, db::Pool& pool,
                       const middleware::PathParams& path) {
  std::optional<int64_t> id = extractID(path);
  if (!id) return middleware::WriteError(w, 400, "invalid vehicle ID");

  const QueryParams query = ParseQuery(r.raw_query);
  auto result =
      model::GetConsumption(pool, *id, QueryText(query, "date_from"), QueryText(query, "date_to"));
  if (!result) {
    return WriteStoreFailure(w, "error getting consumption", result.error(),
                             "failed to get consumption data");
  }
  WriteData(w, 200, [&](middleware::JsonText& j) { AppendConsumptionResult(j, *result); });
}

}  // namespace handler
