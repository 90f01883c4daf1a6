/*
 * Turns the JSON body of an entry into a model::Log in two steps. DecodeFlexibleLog only sorts the
 * members into a flexibleLog; ReadFlexibleLog checks them and returns the entry or the first
 * refusal. The steps are separate so that a caller can fill in members between them, as
 * HandleReminderDone does. No step asks the store, so whether the vehicle exists is not settled
 * here.
 */
#include "handler/log_body.h"

#include <cmath>
#include <tuple>

#include "base/calendar.h"
#include "base/number_text.h"
#include "handler/body_fields.h"
#include "handler/request_rules.h"

namespace handler {
namespace {

// A marker: missing or null gives the default; only the texts "true" and "false" are read.
std::optional<bool> ReadMarker(const JsonAny& value, bool absent) {
  // std::nullopt stands for a wrong value, not a missing one. An unquoted JSON true is not a text
  // and is refused just like "yes".
  if (value.kind == JsonAny::Kind::kNothing) return absent;
  if (value.kind != JsonAny::Kind::kText) return std::nullopt;
  if (value.text == "true") return true;
  if (value.text == "false") return false;
  return std::nullopt;
}

}  // namespace

std::optional<flexibleLog> DecodeFlexibleLog(std::string_view body) {
  flexibleLog f;
  // Every member as sent: the entry's rules span several members (see ReadFlexibleLog).
  const Field fields[] = {
      {"vehicle_id", AsSent{}, &f.VehicleID},
      {"fuel_id", AsSent{}, &f.FuelID},
      {"log_type", AsSent{}, &f.LogType},
      {"odometer", AsSent{}, &f.Odometer},
      {"datetime", AsSent{}, &f.Datetime},
      {"cost", AsSent{}, &f.Cost},
      {"quantity", AsSent{}, &f.Quantity},
      {"unit", AsSent{}, &f.Unit},
      {"note", AsSent{}, &f.Note},
      {"full_tank", AsSent{}, &f.FullTank},
      {"missed_before", AsSent{}, &f.MissedBefore},
  };
  // ReadFields returns a refusal on failure. Its text is dropped here, because the callers answer
  // with one message for any body that fails decoding.
  if (ReadFields(body, fields)) return std::nullopt;
  return f;
}

std::variant<model::Log, std::string> ReadFlexibleLog(const flexibleLog& req) {
  if (req.VehicleID.empty() || req.LogType.empty()) {
    return "vehicle_id and log_type are required";
  }
  std::optional<int64_t> vehicle_id = base::ParseRequestInteger(req.VehicleID);
  if (!vehicle_id) return "invalid vehicle_id";

  // Each check runs only while none has refused, so the first text over its limit, in this order,
  // names the error.
  std::optional<std::string> refusal = TooLong("log_type", req.LogType, kShortTextLimit);
  if (!refusal) refusal = TooLong("datetime", req.Datetime, kShortTextLimit);
  if (!refusal) refusal = TooLong("unit", req.Unit, kShortTextLimit);
  if (!refusal) refusal = TooLong("note", req.Note, kLongTextLimit);
  if (refusal) return *refusal;

  model::Log l;
  l.VehicleID = *vehicle_id;
  // Unlike vehicle_id, an unreadable fuel_id is not refused: the entry just has no fuel.
  if (req.FuelID && !req.FuelID->empty()) l.FuelID = base::ParseRequestInteger(*req.FuelID);
  l.LogType = req.LogType;
  // A figure that fails the real-text rule counts as 0; one beyond the bound is refused,
  // so that no sum over the logbook can become infinite.
  const std::tuple<std::string_view, const std::string&, double&> figures[] = {
      {"invalid odometer", req.Odometer, l.Odometer},
      {"invalid cost", req.Cost, l.Cost},
      {"invalid quantity", req.Quantity, l.Quantity},
  };
  for (const auto& [message, text, figure] : figures) {
    // figure is a reference into l, so this fills the entry directly. The text "abc" gives 0; a
    // figure exactly at the bound passes, on either side of zero.
    figure = base::ParseRequestReal(text).value_or(0);
    if (std::fabs(figure) > kFigureLimit) return std::string(message);
  }
  std::optional<bool> full_tank = ReadMarker(req.FullTank, true);
  if (!full_tank) return std::string("invalid full_tank");
  std::optional<bool> missed_before = ReadMarker(req.MissedBefore, false);
  if (!missed_before) return std::string("invalid missed_before");
  l.FullTank = *full_tank;
  l.MissedBefore = *missed_before;
  l.Datetime = req.Datetime.empty() ? base::StoreTimestampNow() : req.Datetime;
  l.Unit = req.Unit;
  // An absent note becomes an empty text while an absent unit stays absent, so PutIfSet would
  // write "note" as "" but omit "unit".
  l.Note = req.Note.value_or("");
  return l;
}

std::variant<model::Log, std::string> ReadLogBody(std::string_view body) {
  std::optional<flexibleLog> req = DecodeFlexibleLog(body);
  if (!req) return "invalid JSON body";
  return ReadFlexibleLog(*req);
}

}  // namespace handler
