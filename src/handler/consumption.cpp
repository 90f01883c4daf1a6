// GET /api/vehicles/:id/consumption
#include <vector>

#include "base/log.h"
#include "handler/handlers.h"
#include "handler/json_records.h"
#include "handler/request_rules.h"
#include "middleware/chain.h"
#include "model/consumption.h"

namespace handler {
namespace {

// The path without its leading and trailing "/", split at every "/" (empty parts count).
std::vector<std::string_view> PathParts(std::string_view path) {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (true) {
    size_t slash = path.find('/', start);
    parts.push_back(path.substr(start, slash == std::string_view::npos ? slash : slash - start));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return parts;
}

std::optional<std::string> Bound(std::string value) {
  if (value.empty()) return std::nullopt;
  return value;
}

}  // namespace

void HandleConsumption(middleware::ResponseWriter& w, const middleware::Request& r) {
  std::vector<std::string_view> parts = PathParts(r.path);
  if (parts.size() < 4) return middleware::WriteError(w, 400, "invalid path");
  std::optional<int64_t> id = ParseIntegerText(parts[2]);
  if (!id) return middleware::WriteError(w, 400, "invalid vehicle ID");

  std::optional<std::string> from = Bound(QueryValue(r.raw_query, "date_from"));
  std::optional<std::string> to = Bound(QueryValue(r.raw_query, "date_to"));
  auto result = model::GetConsumption(middleware::PoolOf(r.context), *id, from, to);
  if (!result) {
    base::LogLine("error getting consumption: " + result.error().message);
    return middleware::WriteError(w, 500, "failed to get consumption data");
  }
  middleware::WriteJSON(
      w, 200,
      middleware::JsonMap{
          {"data", [&](middleware::JsonText& j) { AppendConsumptionResult(j, *result); }},
          {"success", [](middleware::JsonText& j) { middleware::AppendBool(j, true); }},
      });
}

}  // namespace handler
