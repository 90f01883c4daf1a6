#include "model/vehicle.h"

#include <array>

#include "db/values.h"
#include "model/listing.h"

namespace model {
namespace {

constexpr std::string_view kInsertVehicle =
    "INSERT INTO vehicles (name, manufacturer, model, year, description, license_plate, "
    "purchase_date, weight_kg, power_kw, max_odometer, current_odometer, fuel_id, created_at, "
    "updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, CURRENT_TIMESTAMP, "
    "CURRENT_TIMESTAMP)";

constexpr ListingSql kVehicleListing{
    .count = "SELECT COUNT(*) FROM vehicles v ",
    .select =
        "SELECT v.id, v.name, v.manufacturer, v.model, f.name, v.fuel_id, v.power_kw, "
        "v.current_odometer FROM vehicles v LEFT JOIN fuels f ON v.fuel_id = f.id ",
    .order = " ORDER BY v.id LIMIT ? OFFSET ?",
};

constexpr std::string_view kSelectVehicleByID =
    "SELECT v.id, v.name, v.manufacturer, v.model, v.year, v.description, v.license_plate, "
    "v.purchase_date, v.weight_kg, v.power_kw, v.max_odometer, v.current_odometer, v.fuel_id, "
    "v.created_at, v.updated_at, f.id, f.name, f.unit FROM vehicles v LEFT JOIN fuels f ON "
    "v.fuel_id = f.id WHERE v.id = ?";

// Any part of the stored text: the value between two "%" wildcards.
std::string Substring(const std::string& text) { return "%" + text + "%"; }

// The six filters, in this fixed order.

base::Result<void> ReadListRow(db::RowScanner& rows, const db::Row& row,
                               std::vector<VehicleListEntry>& page) {
  VehicleListEntry e;
  auto scanned = rows.Scan(row, e.ID, e.Name, e.Manufacturer, e.Model, e.FuelName, e.FuelID,
                           e.PowerKw, e.CurrentOdometer);
  if (!scanned) return scanned;
  page.push_back(std::move(e));
  return base::Ok();
}

}  // namespace

WhereClause BuildVehicleWhere(const VehicleFilters& filters) {
  WhereClause where;
  if (filters.name) AddCondition(where, "v.name LIKE ?", Substring(*filters.name));
  if (filters.license_plate) AddCondition(where, "v.license_plate = ?", *filters.license_plate);
  if (filters.fuel_id) AddCondition(where, "v.fuel_id = ?", *filters.fuel_id);
  if (filters.manufacturer) {
    AddCondition(where, "v.manufacturer LIKE ?", Substring(*filters.manufacturer));
  }
  if (filters.model) AddCondition(where, "v.model LIKE ?", Substring(*filters.model));
  if (filters.year) AddCondition(where, "v.year = ?", *filters.year);
  return where;
}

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

base::Result<int64_t> CountVehicles(db::Pool& pool, const VehicleFilters& filters) {
  return CountRows(pool, kVehicleListing, BuildVehicleWhere(filters));
}

base::Result<VehiclePage> GetVehicles(db::Pool& pool, const VehicleFilters& filters, int64_t limit,
                                      int64_t offset) {
  VehiclePage page;
  // Count and page from one snapshot, so that they agree with each other.
  auto snapshot = db::ReadTransaction::Begin(pool);
  if (!snapshot) return std::move(snapshot).error();
  auto total = ReadPage(*snapshot, kVehicleListing, BuildVehicleWhere(filters), limit, offset,
                        [&](db::RowScanner& rows, const db::Row& row) {
                          return ReadListRow(rows, row, page.entries);
                        });
  if (!total) return std::move(total).error();
  page.total = *total;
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
