/*
 * Builds the JSON envelope of a success and the logged 500 of a store failure. WriteSuccess goes
 * through WriteData, which hands WriteJSON a callback that runs AppendEnvelope on the reply's
 * text. The caller's encoder runs inside that callback, between the envelope's other members.
 */
#include "handler/reply.h"

#include <string>

#include "base/log.h"
#include "handler/json_records.h"
#include "middleware/chain.h"

namespace handler {

void AppendEnvelope(middleware::JsonText& json, const middleware::JsonEncoder& data,
                    const Envelope& envelope) {
  middleware::JsonObject object = middleware::BeginObject(json);
  if (envelope.cost_summary != nullptr) {
    middleware::AppendKey(object, "cost_summary");
    AppendCostSummary(json, *envelope.cost_summary);
  }
  // WriteSuccess passes nullptr here, so the test must come before the call.
  if (data) {
    middleware::AppendKey(object, "data");
    data(json);
  }
  if (envelope.success_member) {
    middleware::AppendKey(object, "success");
    middleware::AppendBool(json, true);
  }
  // Tests presence, not value: a listing with no matches still gets "total":0.
  if (envelope.total) {
    middleware::AppendKey(object, "total");
    middleware::AppendInt(json, *envelope.total);
  }
  middleware::EndObject(object);
}

void WriteData(middleware::ResponseWriter& w, int status, const middleware::JsonEncoder& data,
               const Envelope& envelope) {
  // The lambda borrows `data` and `envelope`, so it must not be kept beyond this call.
  middleware::WriteJSON(w, status,
                        [&](middleware::JsonText& json) { AppendEnvelope(json, data, envelope); });
}

void WriteSuccess(middleware::ResponseWriter& w) { WriteData(w, 200, nullptr); }

void WriteStoreFailure(middleware::ResponseWriter& w, std::string_view what,
                       const base::Error& failure, std::string_view message) {
  base::LogLine(std::string(what) + ": " + failure.message);
  middleware::WriteError(w, 500, message);
}

}  // namespace handler
