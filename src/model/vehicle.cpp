#include "model/vehicle.h"

#include <array>

#include "db/values.h"
#include "model/integer_scan.h"

namespace model {
namespace {

constexpr std::string_view kInsertVehicle =
    "INSERT INTO vehicles (name, manufacturer, model, year, description, license_plate, "
    "purchase_date, weight_kg, power_kw, max_odometer, current_odometer, fuel_id, created_at, "
    "updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, CURRENT_TIMESTAMP, "
    "CURRENT_TIMESTAMP)";

constexpr std::string_view kCountVehicles = "SELECT COUNT(*) FROM vehicles v ";

constexpr std::string_view kSelectVehiclePage =
    "SELECT v.id, v.name, v.manufacturer, v.model, f.name, v.fuel_id, v.power_kw, "
    "v.current_odometer FROM vehicles v LEFT JOIN fuels f ON v.fuel_id = f.id ";
constexpr std::string_view kVehiclePageOrder = " ORDER BY v.id LIMIT ? OFFSET ?";

constexpr std::string_view kSelectVehicleByID =
    "SELECT v.id, v.name, v.manufacturer, v.model, v.year, v.description, v.license_plate, "
    "v.purchase_date, v.weight_kg, v.power_kw, v.max_odometer, v.current_odometer, v.fuel_id, "
    "v.created_at, v.updated_at, f.id, f.name, f.unit FROM vehicles v LEFT JOIN fuels f ON "
    "v.fuel_id = f.id WHERE v.id = ?";

enum class FilterValue { kSubstring, kExact, kInteger };

struct VehicleFilter {
  std::string_view key;
  std::string_view condition;
  FilterValue value;
};

// The filters in the fixed order in which their conditions are joined.
constexpr std::array<VehicleFilter, 6> kVehicleFilters{{
    {"name", "v.name LIKE ?", FilterValue::kSubstring},
    {"license_plate", "v.license_plate = ?", FilterValue::kExact},
    {"fuel_id", "v.fuel_id = ?", FilterValue::kInteger},
    {"manufacturer", "v.manufacturer LIKE ?", FilterValue::kSubstring},
    {"model", "v.model LIKE ?", FilterValue::kSubstring},
    {"year", "v.year = ?", FilterValue::kInteger},
}};

struct WhereClause {
  std::string sql;  // empty, or "WHERE " and the conditions joined by " AND "
  std::vector<db::Value> args;
};

WhereClause BuildVehicleWhere(const std::map<std::string, std::string>& filters) {
  WhereClause where;
  for (const VehicleFilter& filter : kVehicleFilters) {
    auto found = filters.find(std::string(filter.key));
    if (found == filters.end() || found->second.empty()) continue;
    const std::string& text = found->second;
    db::Value value;
    switch (filter.value) {
      case FilterValue::kSubstring:
        value = "%" + text + "%";
        break;
      case FilterValue::kExact:
        value = text;
        break;
      case FilterValue::kInteger: {
        std::optional<int64_t> number = ScanInteger(text);
        if (!number) continue;
        value = *number;
        break;
      }
    }
    where.sql += where.sql.empty() ? "WHERE " : " AND ";
    where.sql += filter.condition;
    where.args.push_back(std::move(value));
  }
  return where;
}

}  // namespace

base::Result<void> CreateVehicle(db::Pool& pool, Vehicle& vehicle) {
  const std::array<db::Value, 12> args{
      vehicle.Name,
      db::Bind(vehicle.Manufacturer),
      db::Bind(vehicle.Model),
      db::Bind(vehicle.Year),
      db::Bind(vehicle.Description),
      db::Bind(vehicle.LicensePlate),
      db::Bind(vehicle.PurchaseDate),
      db::Bind(vehicle.WeightKg),
      db::Bind(vehicle.PowerKw),
      db::Bind(vehicle.MaxOdometer),
      vehicle.CurrentOdometer,
      db::Bind(vehicle.FuelID),
  };
  auto id = db::Exec(pool, kInsertVehicle, args);
  if (!id) return std::move(id).error();
  vehicle.ID = *id;
  return base::Ok();
}

base::Result<VehiclePage> GetVehicles(db::Pool& pool,
                                      const std::map<std::string, std::string>& filters,
                                      int64_t limit, int64_t offset) {
  WhereClause where = BuildVehicleWhere(filters);
  VehiclePage page;

  // Count and page from one snapshot, so that they agree with each other.
  auto snapshot = db::ReadTransaction::Begin(pool);
  if (!snapshot) return std::move(snapshot).error();

  std::string count_sql = std::string(kCountVehicles) + where.sql;
  auto counted = snapshot->QueryRow(count_sql, where.args,
                                    [&](const db::Row& row) { return db::Scan(row, page.total); });
  if (!counted) return std::move(counted).error();

  std::string page_sql =
      std::string(kSelectVehiclePage) + where.sql + std::string(kVehiclePageOrder);
  std::vector<db::Value> args = where.args;
  args.emplace_back(limit);
  args.emplace_back(offset);
  auto read = snapshot->Query(page_sql, args, [&](const db::Row& row) -> base::Result<void> {
    VehicleListEntry e;
    auto scanned = db::Scan(row, e.ID, e.Name, e.Manufacturer, e.Model, e.FuelName, e.FuelID,
                            e.PowerKw, e.CurrentOdometer);
    if (!scanned) return scanned;
    page.entries.push_back(std::move(e));
    return base::Ok();
  });
  if (!read) return std::move(read).error();
  if (auto ended = snapshot->End(); !ended) return std::move(ended).error();
  return page;
}

base::Result<std::optional<VehicleDetail>> GetVehicleByID(db::Pool& pool, int64_t id) {
  VehicleDetail detail;
  Vehicle& v = detail.vehicle;
  std::optional<int64_t> fuel_id;
  std::optional<std::string> fuel_name;
  std::optional<std::string> fuel_unit;
  const std::array<db::Value, 1> args{id};
  auto read = db::QueryRow(pool, kSelectVehicleByID, args, [&](const db::Row& row) {
    return db::Scan(row, v.ID, v.Name, v.Manufacturer, v.Model, v.Year, v.Description,
                    v.LicensePlate, v.PurchaseDate, v.WeightKg, v.PowerKw, v.MaxOdometer,
                    v.CurrentOdometer, v.FuelID, v.CreatedAt, v.UpdatedAt, fuel_id, fuel_name,
                    fuel_unit);
  });
  if (!read) {
    if (base::IsNoRows(read.error())) return std::optional<VehicleDetail>();
    return std::move(read).error();
  }
  // The catalogue starts at id 0, so a fuel id of 0 names a real fuel.
  std::string name = fuel_name.value_or("");
  if (fuel_id && *fuel_id >= 0 && !name.empty()) {
    detail.fuel = Fuel{*fuel_id, name, fuel_unit.value_or("")};
    v.FuelID = *fuel_id;
  }
  return std::optional<VehicleDetail>(std::move(detail));
}

}  // namespace model
