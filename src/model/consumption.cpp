#include "model/consumption.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <map>
#include <numeric>

#include "db/values.h"

namespace model {
namespace {

constexpr std::string_view kSelectConsumptionVehicle =
    "SELECT v.name, f.name, f.unit, v.fuel_id FROM vehicles v LEFT JOIN fuels f ON v.fuel_id = "
    "f.id WHERE v.id = ?";
constexpr std::string_view kSelectRefuelsHead =
    "SELECT l.odometer, l.quantity, l.datetime FROM logs l WHERE l.vehicle_id = ? AND "
    "l.log_type = 'tankung' ";
constexpr std::string_view kDateFromClause = "AND l.datetime >= ?";
constexpr std::string_view kDateToClause = "AND l.datetime <= ?";
constexpr std::string_view kSelectRefuelsOrder = " ORDER BY l.odometer ASC";

constexpr std::string_view kRefuel = "tankung";

struct tanking {
  double odometer = 0;
  double quantity = 0;
};

// "%.2f": glibc rounds the exact binary value, ties to even (0.125 gives 0.12).
std::string ConsumptionText(double value, const std::string& unit) {
  char number[400];
  std::snprintf(number, sizeof number, "%.2f", value);
  return std::string(number) + " " + unit + "/100km";
}

void WalkVehicle(std::vector<LogWithVehicle*>& group) {
  std::vector<const std::string*> datetimes;
  datetimes.reserve(group.size());
  for (const LogWithVehicle* entry : group) datetimes.push_back(&entry->log.Datetime);

  std::optional<double> prevOdometer;
  std::optional<std::string> prevUnit;
  for (size_t index : ExchangeOrder(datetimes)) {
    LogWithVehicle& entry = *group[index];
    const Log& log = entry.log;
    if (log.LogType == kRefuel && log.Quantity > 0 && prevOdometer &&
        log.Odometer - *prevOdometer > 0) {
      std::string unit = "L";
      if (prevUnit) {
        unit = *prevUnit;
      } else if (log.Unit && !log.Unit->empty()) {
        unit = *log.Unit;
      }
      double distance = log.Odometer - *prevOdometer;
      entry.ConsumptionPer100Km = ConsumptionText(log.Quantity / distance * 100, unit);
    }
    if (log.Odometer > 0) prevOdometer = log.Odometer;
    if (log.Unit && !log.Unit->empty()) prevUnit = *log.Unit;
  }
}

}  // namespace

std::vector<size_t> ExchangeOrder(const std::vector<const std::string*>& datetimes) {
  const size_t n = datetimes.size();
  std::vector<size_t> sorted(n);
  std::iota(sorted.begin(), sorted.end(), size_t{0});
  auto less = [&](size_t a, size_t b) { return *datetimes[a] < *datetimes[b]; };
  std::sort(sorted.begin(), sorted.end(), less);

  bool has_ties = false;
  for (size_t k = 1; k < n && !has_ties; ++k) {
    has_ties = *datetimes[sorted[k - 1]] == *datetimes[sorted[k]];
  }
  // With distinct texts every exchange procedure ends in the one sorted order.
  if (!has_ties) return sorted;

  // Equal texts end up in an order that only the procedure itself gives, so run it,
  // on integer ranks instead of texts to keep the quadratic walk cheap.
  std::vector<uint32_t> rank(n);
  uint32_t current = 0;
  for (size_t k = 0; k < n; ++k) {
    if (k > 0 && *datetimes[sorted[k - 1]] != *datetimes[sorted[k]]) ++current;
    rank[sorted[k]] = current;
  }
  std::vector<std::pair<uint32_t, size_t>> items(n);
  for (size_t k = 0; k < n; ++k) items[k] = {rank[k], k};
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = i + 1; j < n; ++j) {
      if (items[i].first > items[j].first) std::swap(items[i], items[j]);
    }
  }
  std::vector<size_t> order(n);
  for (size_t k = 0; k < n; ++k) order[k] = items[k].second;
  return order;
}

void calculateConsumption(std::vector<LogWithVehicle>& logs) {
  // Groups keep page order; each is walked on its own.
  std::map<int64_t, std::vector<LogWithVehicle*>> vehicleLogs;
  for (LogWithVehicle& entry : logs) vehicleLogs[entry.log.VehicleID].push_back(&entry);
  for (auto& [vehicle_id, group] : vehicleLogs) WalkVehicle(group);
}

base::Result<ConsumptionResult> GetConsumption(db::Pool& pool, int64_t vehicleID,
                                               const std::optional<std::string>& dateFrom,
                                               const std::optional<std::string>& dateTo) {
  ConsumptionResult result;
  result.VehicleID = vehicleID;

  std::optional<std::string> fuel_name;
  std::optional<std::string> fuel_unit;
  std::optional<int64_t> fuel_id;  // read and not used
  const std::array<db::Value, 1> vehicle_args{vehicleID};
  auto vehicle =
      db::QueryRow(pool, kSelectConsumptionVehicle, vehicle_args, [&](const db::Row& row) {
        return db::Scan(row, result.VehicleName, fuel_name, fuel_unit, fuel_id);
      });
  if (!vehicle) return std::move(vehicle).error();

  if (fuel_name && !fuel_name->empty()) result.FuelName = fuel_name;
  if (fuel_unit && !fuel_unit->empty()) result.FuelUnit = fuel_unit;
  result.PeriodFrom = dateFrom;
  result.PeriodTo = dateTo;
  result.ConsumptionUnit = result.FuelUnit.value_or("L") + "/100km";

  std::string sql(kSelectRefuelsHead);
  std::vector<db::Value> args{vehicleID};
  if (dateFrom) {
    sql += kDateFromClause;
    args.emplace_back(*dateFrom);
  }
  if (dateTo) {
    sql += kDateToClause;
    args.emplace_back(*dateTo);
  }
  sql += kSelectRefuelsOrder;

  std::vector<tanking> refuels;
  auto read = db::Query(pool, sql, args, [&](const db::Row& row) -> base::Result<void> {
    tanking t;
    std::optional<std::string> datetime;  // read and not kept
    if (auto scanned = db::Scan(row, t.odometer, t.quantity, datetime); !scanned) return scanned;
    refuels.push_back(t);
    return base::Ok();
  });
  if (!read) return std::move(read).error();

  if (refuels.size() < 2) {
    result.AverageConsumption = 0.0;
    return result;
  }
  result.TotalDistance = refuels.back().odometer - refuels.front().odometer;
  for (size_t k = 1; k < refuels.size(); ++k) result.TotalFuel += refuels[k].quantity;
  if (result.TotalDistance > 0) {
    result.AverageConsumption = result.TotalFuel / result.TotalDistance * 100;
  }
  return result;
}

}  // namespace model
