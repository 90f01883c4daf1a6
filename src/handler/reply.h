// The two ends of an endpoint: the data envelope of a success, and the 500 reply of a
// store failure.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "base/result.h"
#include "middleware/http.h"
#include "middleware/json.h"
#include "model/records.h"

namespace handler {

// The members of a success reply beside "data". They are written with the keys in byte
// order: cost_summary, data, success, total.
struct Envelope {
  const model::CostSummary* cost_summary = nullptr;  // the log listing's
  bool success_member = true;                        // "success": true (not in every envelope)
  std::optional<int64_t> total;                      // the listings' count of all matches
};

// Writes the envelope with `data` as the value of "data"; an empty `data` leaves the
// member out.
void AppendEnvelope(middleware::JsonText& json, const middleware::JsonEncoder& data,
                    const Envelope& envelope = {});

// Answers `status` with the envelope through WriteJSON.
void WriteData(middleware::ResponseWriter& w, int status, const middleware::JsonEncoder& data,
               const Envelope& envelope = {});

// Answers 200 {"success":true}, the envelope of a success without data.
void WriteSuccess(middleware::ResponseWriter& w);

// Logs "<what>: <the failure's text>" and answers 500 {"error": message}.
void WriteStoreFailure(middleware::ResponseWriter& w, std::string_view what,
                       const base::Error& failure, std::string_view message);

}  // namespace handler
