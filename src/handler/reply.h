// The two ends of an endpoint: the data envelope of a success, and the 500 reply of a
// store failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/result.h"
#include "middleware/chain.h"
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

// How a change that did not apply is answered: the status and error message of its
// outcome. Each kind of record keeps a table of these.
template <class Outcome>
struct Refusal {
  Outcome outcome;
  int status;
  std::string_view message;
};

// Answers the refusal of `outcome` from `table`; false when the table has none for it
// (the change applied).
template <class Outcome, size_t N>
bool WriteRefusal(middleware::ResponseWriter& w, Outcome outcome,
                  const Refusal<Outcome> (&table)[N]) {
  for (const Refusal<Outcome>& refusal : table) {
    if (refusal.outcome != outcome) continue;
    middleware::WriteError(w, refusal.status, refusal.message);
    return true;
  }
  return false;
}

// Logs "<what>: <the failure's text>" and answers 500 {"error": message}.
void WriteStoreFailure(middleware::ResponseWriter& w, std::string_view what,
                       const base::Error& failure, std::string_view message);

}  // namespace handler
