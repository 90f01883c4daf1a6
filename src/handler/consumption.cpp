// GET /api/vehicles/:id/consumption
#include "model/consumption.h"
#include "handler/handlers.h"
#include "handler/json_records.h"
#include "handler/reply.h"
#include "handler/request_rules.h"
#include "middleware/chain.h"

namespace handler {

// Needs a vehicle id from the path before it touches the pool, so a path without a usable one gets
// its 400 without a query.
void HandleConsumption(middleware::ResponseWriter& w, const middleware::Request& r, db::Pool& pool,
                       const middleware::PathParams& path) {
  std::optional<int64_t> id = extractID(path);
  if (!id) return middleware::WriteError(w, 400, "invalid vehicle ID");

  auto result = model::GetConsumption(pool, *id, ReadPeriod(ParseQuery(r.raw_query)));
  if (!result) {
    return WriteStoreFailure(w, "error getting consumption", result.error(),
                             "failed to get consumption data");
  }
  // The callback borrows `result` by reference, so it is valid only while this function runs.
  WriteData(w, 200, [&](middleware::JsonText& j) { AppendConsumptionResult(j, *result); });
}

}  // namespace handler
