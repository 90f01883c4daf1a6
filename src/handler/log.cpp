// POST /api/logs, GET /api/logs, GET/PUT/DELETE /api/logs/:id
#include <cmath>
#include <ctime>
#include <optional>
#include <tuple>
#include <variant>

#include "base/number_text.h"
#include "base/time_text.h"
#include "handler/handlers.h"
#include "handler/json_body.h"
#include "handler/json_records.h"
#include "handler/reply.h"
#include "handler/request_rules.h"
#include "middleware/chain.h"
#include "model/log.h"

namespace handler {
namespace {

using middleware::JsonText;

// The body of log creation: every member is a JSON text (or null); clients send
// numbers as texts too.
struct flexibleLog {
  std::string VehicleID;
  std::optional<std::string> FuelID;
  std::string LogType;
  std::string Odometer;
  std::string Datetime;
  std::string Cost;
  std::string Quantity;
  std::optional<std::string> Unit;
  std::optional<std::string> Note;
  // The refuel's markers, "true" or "false"; any kind of JSON value is taken here, so
  // that a wrong one is answered with the member's name.
  JsonAny FullTank;
  JsonAny MissedBefore;
};

std::optional<flexibleLog> DecodeFlexibleLog(std::string_view body) {
  flexibleLog f;
  const BodyField fields[] = {
      {"vehicle_id", &f.VehicleID},
      {"fuel_id", &f.FuelID},
      {"log_type", &f.LogType},
      {"odometer", &f.Odometer},
      {"datetime", &f.Datetime},
      {"cost", &f.Cost},
      {"quantity", &f.Quantity},
      {"unit", &f.Unit},
      {"note", &f.Note},
      {"full_tank", &f.FullTank},
      {"missed_before", &f.MissedBefore},
  };
  if (!DecodeFields(body, fields)) return std::nullopt;
  return f;
}

// A marker: missing or null gives the default; only the texts "true" and "false" are read.
std::optional<bool> ReadMarker(const JsonAny& value, bool absent) {
  if (value.kind == JsonAny::Kind::kNothing) return absent;
  if (value.kind != JsonAny::Kind::kText) return std::nullopt;
  if (value.text == "true") return true;
  if (value.text == "false") return false;
  return std::nullopt;
}

// The store's own timestamp form, as CURRENT_TIMESTAMP writes it: UTC "YYYY-MM-DD HH:MM:SS".
std::string CurrentTimestamp() {
  return base::UtcTimeText(std::time(nullptr), "%Y-%m-%d %H:%M:%S");
}

// The listing's filters from the query: empty values and unreadable integers filter
// nothing.
model::LogFilters ReadLogFilters(const QueryParams& query) {
  return {
      .vehicle_id = QueryFilterInteger(query, "vehicle_id"),
      .log_type = QueryText(query, "log_type"),
      .date_from = QueryText(query, "date_from"),
      .date_to = QueryText(query, "date_to"),
  };
}

// The entry a creation or replacement body describes, or the 400 message that refuses it
// (checked in this order: decoding, required members, the vehicle id, text limits, figures).
std::variant<model::Log, std::string> ReadLogBody(std::string_view body) {
  std::optional<flexibleLog> req = DecodeFlexibleLog(body);
  if (!req) return "invalid JSON body";
  if (req->VehicleID.empty() || req->LogType.empty()) {
    return "vehicle_id and log_type are required";
  }
  std::optional<int64_t> vehicle_id = base::ParseRequestInteger(req->VehicleID);
  if (!vehicle_id) return "invalid vehicle_id";

  std::optional<std::string> refusal = TooLong("log_type", req->LogType, kShortTextLimit);
  if (!refusal) refusal = TooLong("datetime", req->Datetime, kShortTextLimit);
  if (!refusal) refusal = TooLong("unit", req->Unit, kShortTextLimit);
  if (!refusal) refusal = TooLong("note", req->Note, kLongTextLimit);
  if (refusal) return *refusal;

  model::Log l;
  l.VehicleID = *vehicle_id;
  if (req->FuelID && !req->FuelID->empty()) l.FuelID = base::ParseRequestInteger(*req->FuelID);
  l.LogType = req->LogType;
  // A figure that fails the real-text rule counts as 0; one beyond the bound is refused,
  // so that no sum over the logbook can become infinite.
  const std::tuple<std::string_view, const std::string&, double&> figures[] = {
      {"invalid odometer", req->Odometer, l.Odometer},
      {"invalid cost", req->Cost, l.Cost},
      {"invalid quantity", req->Quantity, l.Quantity},
  };
  for (const auto& [message, text, figure] : figures) {
    figure = base::ParseRequestReal(text).value_or(0);
    if (std::fabs(figure) > kFigureLimit) return std::string(message);
  }
  std::optional<bool> full_tank = ReadMarker(req->FullTank, true);
  if (!full_tank) return std::string("invalid full_tank");
  std::optional<bool> missed_before = ReadMarker(req->MissedBefore, false);
  if (!missed_before) return std::string("invalid missed_before");
  l.FullTank = *full_tank;
  l.MissedBefore = *missed_before;
  l.Datetime = req->Datetime.empty() ? CurrentTimestamp() : req->Datetime;
  l.Unit = req->Unit;
  l.Note = req->Note.value_or("");
  return l;
}

// The reply to a change of an entry: the entry (with its tag while it is stored), or the
// refusal.
void WriteLogChange(middleware::ResponseWriter& w, const model::Change<model::LogWithVehicle>& c,
                    bool stored = true) {
  switch (c.outcome) {
    case model::ChangeOutcome::kNotFound:
      return middleware::WriteError(w, 404, "log not found");
    case model::ChangeOutcome::kConflict:
      return middleware::WriteError(w, 412, "log changed");
    default:
      if (stored) middleware::SetHeader(w.Header(), "ETag", ETagText(c.record.version));
      WriteData(w, 200, [&](JsonText& j) { AppendLogWithVehicle(j, c.record.record); });
  }
}

}  // namespace

void HandleCreateLog(middleware::ResponseWriter& w, const middleware::Request& r, db::Pool& pool,
                     const middleware::PathParams& /*path*/) {
  std::variant<model::Log, std::string> read = ReadLogBody(r.body);
  if (auto* refusal = std::get_if<std::string>(&read)) {
    return middleware::WriteError(w, 400, *refusal);
  }
  model::Log& l = std::get<model::Log>(read);
  if (auto created = model::CreateLog(pool, l); !created) {
    return WriteStoreFailure(w, "error creating log", created.error(), "failed to create log");
  }
  WriteData(w, 201, [&](JsonText& j) { AppendLog(j, l); });
}

void HandleListLogs(middleware::ResponseWriter& w, const middleware::Request& r, db::Pool& pool,
                    const middleware::PathParams& /*path*/, ListingBudget& budget) {
  const QueryParams query = ParseQuery(r.raw_query);
  const Paging paging = ReadPaging(query);
  const model::LogFilters filters = ReadLogFilters(query);
  // sort=datetime lists by entry time; any other value is ignored like an unknown parameter.
  const model::LogOrder order = QueryValue(query, "sort") == "datetime"
                                    ? model::LogOrder::kByTime
                                    : model::LogOrder::kCreation;
  // Only a limit above a large page can give one; then the count tells, before the page is
  // read, whether this listing waits for a place (without holding the store meanwhile).
  std::optional<LargePagePlace> place;
  if (paging.limit > kLargePage) {
    auto total = model::CountLogs(pool, filters);
    if (!total) {
      return WriteStoreFailure(w, "error listing logs", total.error(), "failed to list logs");
    }
    if (IsLargePage(*total, paging.limit, paging.offset)) place.emplace(budget);
  }
  auto page = model::GetLogs(pool, filters, paging.limit, paging.offset, order);
  if (!page) return WriteStoreFailure(w, "error listing logs", page.error(), "failed to list logs");
  WriteData(w, 200, [&](JsonText& j) { AppendList(j, page->entries, AppendLogWithVehicle); },
            {.cost_summary = &page->summary, .total = page->total});
}

void HandleGetLog(middleware::ResponseWriter& w, const middleware::Request& /*r*/, db::Pool& pool,
                  const middleware::PathParams& path) {
  std::optional<int64_t> id = extractID(path);
  if (!id) return middleware::WriteError(w, 400, "invalid log ID");
  auto found = model::GetLogByID(pool, *id);
  if (!found) return WriteStoreFailure(w, "error getting log", found.error(), "failed to get log");
  if (!found->has_value()) return middleware::WriteError(w, 404, "log not found");
  WriteLogChange(w, {.record = std::move(**found)});
}

void HandleUpdateLog(middleware::ResponseWriter& w, const middleware::Request& r, db::Pool& pool,
                     const middleware::PathParams& path) {
  std::optional<int64_t> id = extractID(path);
  if (!id) return middleware::WriteError(w, 400, "invalid log ID");
  std::variant<model::Log, std::string> read = ReadLogBody(r.body);
  if (auto* refusal = std::get_if<std::string>(&read)) {
    return middleware::WriteError(w, 400, *refusal);
  }
  auto changed = model::UpdateLog(pool, *id, std::get<model::Log>(read), ReadIfMatch(r));
  if (!changed) {
    return WriteStoreFailure(w, "error updating log", changed.error(), "failed to update log");
  }
  WriteLogChange(w, *changed);
}

void HandleDeleteLog(middleware::ResponseWriter& w, const middleware::Request& r, db::Pool& pool,
                     const middleware::PathParams& path) {
  std::optional<int64_t> id = extractID(path);
  if (!id) return middleware::WriteError(w, 400, "invalid log ID");
  auto removed = model::DeleteLog(pool, *id, ReadIfMatch(r));
  if (!removed) {
    return WriteStoreFailure(w, "error deleting log", removed.error(), "failed to delete log");
  }
  WriteLogChange(w, *removed, /*stored=*/false);
}

}  // namespace handler
