// POST /api/logs, GET /api/logs
#include <cmath>
#include <ctime>
#include <map>
#include <tuple>

#include "base/log.h"
#include "handler/handlers.h"
#include "handler/json_body.h"
#include "handler/json_records.h"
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
};

const std::vector<std::string_view> kFlexibleLogKeys{
    "vehicle_id", "fuel_id", "log_type", "odometer", "datetime", "cost", "quantity", "unit", "note",
};

std::optional<flexibleLog> DecodeFlexibleLog(std::string_view body) {
  std::optional<DecodedBody> decoded = DecodeBody(body);
  if (!decoded) return std::nullopt;
  flexibleLog f;
  std::string* texts[] = {&f.VehicleID, nullptr,     &f.LogType, &f.Odometer, &f.Datetime,
                          &f.Cost,      &f.Quantity, nullptr,    nullptr};
  std::optional<std::string>* optionals[] = {nullptr, &f.FuelID, nullptr, nullptr, nullptr,
                                             nullptr, nullptr,   &f.Unit, &f.Note};
  for (const BodyMember& member : decoded->members) {
    int index = FieldIndex(member.key, kFlexibleLogKeys);
    if (index < 0) continue;
    auto i = static_cast<size_t>(index);
    bool ok = texts[i] ? DecodeText(member, *texts[i]) : DecodeOptionalText(member, *optionals[i]);
    if (!ok) return std::nullopt;
  }
  return f;
}

// The store's own timestamp form, as CURRENT_TIMESTAMP writes it: UTC "YYYY-MM-DD HH:MM:SS".
std::string CurrentTimestamp() {
  std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &utc);
  return text;
}

}  // namespace

void HandleCreateLog(middleware::ResponseWriter& w, const middleware::Request& r) {
  std::optional<flexibleLog> req = DecodeFlexibleLog(r.body);
  if (!req) return middleware::WriteError(w, 400, "invalid JSON body");
  if (req->VehicleID.empty() || req->LogType.empty()) {
    return middleware::WriteError(w, 400, "vehicle_id and log_type are required");
  }
  std::optional<int64_t> vehicle_id = ParseIntegerText(req->VehicleID);
  if (!vehicle_id) return middleware::WriteError(w, 400, "invalid vehicle_id");

  std::optional<std::string> refusal = TooLong("log_type", req->LogType, kShortTextLimit);
  if (!refusal) refusal = TooLong("datetime", req->Datetime, kShortTextLimit);
  if (!refusal) refusal = TooLong("unit", req->Unit, kShortTextLimit);
  if (!refusal) refusal = TooLong("note", req->Note, kLongTextLimit);
  if (refusal) return middleware::WriteError(w, 400, *refusal);

  model::Log l;
  l.VehicleID = *vehicle_id;
  if (req->FuelID && !req->FuelID->empty()) l.FuelID = ParseIntegerText(*req->FuelID);
  l.LogType = req->LogType;
  // A figure that fails the real-text rule counts as 0; one beyond the bound is refused,
  // so that no sum over the logbook can become infinite.
  const std::tuple<std::string_view, const std::string&, double&> figures[] = {
      {"invalid odometer", req->Odometer, l.Odometer},
      {"invalid cost", req->Cost, l.Cost},
      {"invalid quantity", req->Quantity, l.Quantity},
  };
  for (const auto& [message, text, figure] : figures) {
    figure = ParseRealText(text).value_or(0);
    if (std::fabs(figure) > kFigureLimit) return middleware::WriteError(w, 400, message);
  }
  l.Datetime = req->Datetime.empty() ? CurrentTimestamp() : req->Datetime;
  l.Unit = req->Unit;
  l.Note = req->Note.value_or("");

  if (auto created = model::CreateLog(middleware::PoolOf(r.context), l); !created) {
    base::LogLine("error creating log: " + created.error().message);
    return middleware::WriteError(w, 500, "failed to create log");
  }
  middleware::WriteJSON(w, 201,
                        middleware::JsonMap{
                            {"data", [&](JsonText& j) { AppendLog(j, l); }},
                            {"success", [](JsonText& j) { middleware::AppendBool(j, true); }},
                        });
}

void HandleListLogs(middleware::ResponseWriter& w, const middleware::Request& r) {
  std::map<std::string, std::string> filters;
  for (const char* key : {"vehicle_id", "log_type", "date_from", "date_to"}) {
    std::string value = QueryValue(r.raw_query, key);
    if (!value.empty()) filters[key] = std::move(value);
  }
  Paging paging = ReadPaging(r.raw_query);
  auto page = model::GetLogs(middleware::PoolOf(r.context), filters, paging.limit, paging.offset);
  if (!page) {
    base::LogLine("error listing logs: " + page.error().message);
    return middleware::WriteError(w, 500, "failed to list logs");
  }
  middleware::WriteJSON(
      w, 200,
      middleware::JsonMap{
          {"cost_summary", [&](JsonText& j) { AppendCostSummary(j, page->summary); }},
          {"data", [&](JsonText& j) { AppendList(j, page->entries, AppendLogWithVehicle); }},
          {"success", [](JsonText& j) { middleware::AppendBool(j, true); }},
          {"total", [&](JsonText& j) { middleware::AppendInt(j, page->total); }},
      });
}

}  // namespace handler
