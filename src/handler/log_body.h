// The body of an entry, as POST /api/logs and PUT /api/logs/:id read it, and as marking a
// reminder done reads the entry it records: decoded first, then checked into a model::Log.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "handler/json_body.h"
#include "model/records.h"

namespace handler {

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

// The members of `body`; std::nullopt when it fails decoding.
std::optional<flexibleLog> DecodeFlexibleLog(std::string_view body);

// The entry that decoded members describe, or the 400 message that refuses them (checked
// in this order: required members, the vehicle id, text limits, figures, markers).
std::variant<model::Log, std::string> ReadFlexibleLog(const flexibleLog& req);

// DecodeFlexibleLog, then ReadFlexibleLog; "invalid JSON body" when decoding fails.
std::variant<model::Log, std::string> ReadLogBody(std::string_view body);

}  // namespace handler
