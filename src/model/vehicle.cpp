/*
 * Stores, lists, reads, changes and deletes vehicles, and keeps the reading given by hand in step
 * with the vehicle row. An update or delete runs in one transaction: CheckVehicle reads the record
 * and weighs the caller's condition, the statements follow, and Commit comes last, so an early
 * return commits nothing. Single vehicles are read through ReadVehicleWith on the pool and in
 * transactions alike, so the version a caller was given and the one checked later are computed the
 * same way.
 */
#include "model/vehicle.h"

#include <array>
#include <span>
#include <string>
#include <vector>

#include "db/values.h"
#include "model/listing.h"
#include "model/reading.h"

namespace model {
namespace {

// The twelve placeholders take VehicleValues in its order; the database sets both timestamps
// itself.
constexpr std::string_view kInsertVehicle =
    "INSERT INTO vehicles (name, manufacturer, model, year, description, license_plate, "
    "purchase_date, weight_kg, power_kw, max_odometer, current_odometer, fuel_id, created_at, "
    "updated_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, CURRENT_TIMESTAMP, "
    "CURRENT_TIMESTAMP)";

// The count leaves out the join to fuels, which works because BuildVehicleWhere names only columns
// of v. A filter on a column of f would need the join in the count as well.
constexpr ListingSql kVehicleListing{
    .count = "SELECT COUNT(*) FROM vehicles v ",
    .select =
        "SELECT v.id, v.name, v.manufacturer, v.model, f.name, v.fuel_id, v.power_kw, "
        "v.current_odometer FROM vehicles v LEFT JOIN fuels f ON v.fuel_id = f.id ",
    .order = " ORDER BY v.id LIMIT ? OFFSET ?",
};

// Fifteen vehicle columns and three fuel columns, scanned by position in ReadVehicleWith. Adding
// or removing one means changing that scan and kVehicleColumns too. The LEFT JOIN keeps a vehicle
// that has no fuel.
constexpr std::string_view kSelectVehicleByID =
    "SELECT v.id, v.name, v.manufacturer, v.model, v.year, v.description, v.license_plate, "
    "v.purchase_date, v.weight_kg, v.power_kw, v.max_odometer, v.current_odometer, v.fuel_id, "
    "v.created_at, v.updated_at, f.id, f.name, f.unit FROM vehicles v LEFT JOIN fuels f ON "
    "v.fuel_id = f.id WHERE v.id = ?";

// Takes the twelve values of VehicleValues and then the id as the thirteenth.
constexpr std::string_view kUpdateVehicle =
    "UPDATE vehicles SET name = ?, manufacturer = ?, model = ?, year = ?, description = ?, "
    "license_plate = ?, purchase_date = ?, weight_kg = ?, power_kw = ?, max_odometer = ?, "
    "current_odometer = ?, fuel_id = ?, updated_at = CURRENT_TIMESTAMP WHERE id = ?";
constexpr std::string_view kCountVehicleLogs = "SELECT COUNT(*) FROM logs WHERE vehicle_id = ?";
constexpr std::string_view kDeleteVehicleLogs = "DELETE FROM logs WHERE vehicle_id = ?";
constexpr std::string_view kDeleteVehicleReading =
    "DELETE FROM vehicle_readings WHERE vehicle_id = ?";
constexpr std::string_view kDeleteVehicle = "DELETE FROM vehicles WHERE id = ?";
// The columns of kSelectVehicleByID that make up the detail as shown: all of them.
constexpr int kVehicleColumns = 18;

// Any part of the stored text: the value between two "%" wildcards.
std::string Substring(const std::string& text) { return "%" + text + "%"; }

// The six filters, in this fixed order.

base::Result<void> ReadListRow(db::RowScanner& rows, const db::Row& row,
                               std::vector<VehicleListEntry>& page) {
  VehicleListEntry e;
  // Scanned by position, so the fields follow the select of kVehicleListing, where the fuel's name
  // comes before the fuel's id.
  auto scanned = rows.Scan(row, e.ID, e.Name, e.Manufacturer, e.Model, e.FuelName, e.FuelID,
                           e.PowerKw, e.CurrentOdometer);
  if (!scanned) return scanned;
  page.push_back(std::move(e));
  return base::Ok();
}

using VehicleRead = std::optional<Versioned<VehicleDetail>>;

// The detail of vehicle `id` with its version, through `query_row` (the QueryRow of the
// pool or of a transaction); no row gives std::nullopt.
template <class QueryRowFn>
base::Result<VehicleRead> ReadVehicleWith(const QueryRowFn& query_row, int64_t id) {
  VehicleDetail detail;
  Vehicle& v = detail.vehicle;
  std::optional<int64_t> fuel_id;
  std::optional<std::string> fuel_name;
  std::optional<std::string> fuel_unit;
  uint64_t version = 0;
  const std::array<db::Value, 1> args{id};
  auto read = query_row(kSelectVehicleByID, args, [&](const db::Row& row) {
    // The fingerprint covers the joined fuel columns too, so renaming a fuel also counts as a
    // change to the vehicles that use it.
    version = db::RowFingerprint(row, kVehicleColumns);
    return db::Scan(row, v.ID, v.Name, v.Manufacturer, v.Model, v.Year, v.Description,
                    v.LicensePlate, v.PurchaseDate, v.WeightKg, v.PowerKw, v.MaxOdometer,
                    v.CurrentOdometer, v.FuelID, v.CreatedAt, v.UpdatedAt, fuel_id, fuel_name,
                    fuel_unit);
  });
  if (!read) {
    // A missing row is an ordinary answer here, not a failure; other errors are passed on.
    if (base::IsNoRows(read.error())) return VehicleRead();
    return std::move(read).error();
  }
  // The catalogue starts at id 0, so a fuel id of 0 names a real fuel.
  std::string name = fuel_name.value_or("");
  // The joined columns are NULL when no fuel matches. A vehicle whose stored fuel id has no row in
  // fuels therefore keeps the FuelID scanned above, while detail.fuel is left at its default.
  if (fuel_id && *fuel_id >= 0 && !name.empty()) {
    detail.fuel = Fuel{*fuel_id, name, fuel_unit.value_or("")};
    v.FuelID = *fuel_id;
  }
  return VehicleRead(Versioned<VehicleDetail>{std::move(detail), version});
}

// Reads through the transaction, so it also sees what that transaction has already written;
// UpdateVehicle relies on this for its second read.
base::Result<VehicleRead> ReadVehicle(db::Transaction& tx, int64_t id) {
  return ReadVehicleWith(
      [&tx](std::string_view sql, std::span<const db::Value> args, const db::RowReader& reader) {
        return tx.QueryRow(sql, args, reader);
      },
      id);
}

// Reads vehicle `id` in `tx` and tells whether a change may go on: not when it is missing
// or its version meets no version of `condition`.
base::Result<Change<VehicleDetail>> CheckVehicle(db::Transaction& tx, int64_t id,
                                                 const std::optional<Condition>& condition) {
  // Only a failed read becomes an error. A missing vehicle or an unmet condition comes back as an
  // outcome other than kDone, so callers have to test both the result and the outcome.
  auto current = ReadVehicle(tx, id);
  if (!current) return std::move(current).error();
  return CheckChange(std::move(*current), condition);
}

// The stored columns in the order of the insert and the update; current_odometer is at
// kCurrentOdometerValue.
constexpr size_t kCurrentOdometerValue = 10;
// Positions count from zero: Name is 0, MaxOdometer 9, CurrentOdometer 10 and FuelID 11. Moving a
// value means changing kInsertVehicle, kUpdateVehicle and kCurrentOdometerValue with it.
std::vector<db::Value> VehicleValues(const Vehicle& vehicle) {
  return {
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
}

}  // namespace

// Each filter that is set adds one condition with its value bound as an argument, and an unset one
// adds nothing. Name, manufacturer and model match part of the text, so "olf" is bound as "%olf%";
// the other three must be equal. The count, the list and the summaries all use this clause, so
// their queries must call the vehicles table v.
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
  const std::vector<db::Value> args = VehicleValues(vehicle);
  // The vehicle and the reading it was given by hand, together.
  auto tx = db::Transaction::Begin(pool);
  if (!tx) return std::move(tx).error();
  auto id = tx->Exec(kInsertVehicle, args);
  if (!id) return std::move(id).error();
  // Uses the id the insert returned, so it can only run after it. If it fails, the function
  // returns before Commit and the new vehicle is not kept either.
  if (auto set = SetHandReading(*tx, *id, vehicle.CurrentOdometer); !set) {
    return std::move(set).error();
  }
  if (auto committed = tx->Commit(); !committed) return std::move(committed).error();
  // Set only once the commit has succeeded, so a failed call leaves the caller's vehicle as it
  // was.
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
  // The callback appends each row to page.entries, while the returned value is the number of
  // matches regardless of the page.
  auto total = ReadPage(*snapshot, kVehicleListing, BuildVehicleWhere(filters), limit, offset,
                        [&](db::RowScanner& rows, const db::Row& row) {
                          return ReadListRow(rows, row, page.entries);
                        });
  if (!total) return std::move(total).error();
  page.total = *total;
  if (auto ended = snapshot->End(); !ended) return std::move(ended).error();
  return page;
}

// Drops the version from GetVehicleVersioned's answer and keeps its three cases apart: an error,
// no such vehicle, or the record.
base::Result<std::optional<VehicleDetail>> GetVehicleByID(db::Pool& pool, int64_t id) {
  auto found = GetVehicleVersioned(pool, id);
  if (!found) return std::move(found).error();
  if (!found->has_value()) return std::optional<VehicleDetail>();
  return std::optional<VehicleDetail>(std::move((*found)->record));
}

base::Result<std::optional<Versioned<VehicleDetail>>> GetVehicleVersioned(db::Pool& pool,
                                                                          int64_t id) {
  // One statement on the pool is enough here, as the detail and its version come from the same
  // row.
  return ReadVehicleWith(
      [&pool](std::string_view sql, std::span<const db::Value> args, const db::RowReader& reader) {
        return db::QueryRow(pool, sql, args, reader);
      },
      id);
}

// Checks the condition, writes the row, settles the reading and reads the vehicle back, all in one
// transaction. The caller gets the new record and version, or an outcome that says why nothing was
// changed.
base::Result<Change<VehicleDetail>> UpdateVehicle(db::Pool& pool, int64_t id,
                                                  const Vehicle& vehicle, HandReading hand,
                                                  const std::optional<Condition>& condition) {
  auto tx = db::Transaction::Begin(pool);
  if (!tx) return std::move(tx).error();
  auto change = CheckVehicle(*tx, id, condition);
  // A failed read and a refused change both leave here, before anything has been written.
  if (!change || change->outcome != ChangeOutcome::kDone) return change;

  std::vector<db::Value> args = VehicleValues(vehicle);
  // The caller's reading is at index 10 of the values by now. For kKept it is replaced by the one
  // CheckVehicle has just read in this transaction, so vehicle.CurrentOdometer has no effect in
  // that case.
  if (hand == HandReading::kKept) {
    // The stored reading stays, and with it what the pin reads from it.
    args[kCurrentOdometerValue] = change->record.record.vehicle.CurrentOdometer;
    if (auto pinned = PinHandReading(*tx, id); !pinned) return std::move(pinned).error();
  }
  // Has to follow the twelve column values, because the id fills the last placeholder, in the
  // WHERE.
  args.emplace_back(id);
  if (auto updated = tx->Exec(kUpdateVehicle, args); !updated) {
    return base::Wrap("update vehicle: ", updated.error());
  }
  // The reading sent is the one given by hand; entries above it keep theirs.
  if (hand == HandReading::kGiven) {
    if (auto set = SetHandReading(*tx, id, vehicle.CurrentOdometer); !set) {
      return std::move(set).error();
    }
  }
  // Runs for kept and given readings alike, after the update. The update writes current_odometer
  // itself and would overwrite a value stored there earlier.
  if (auto set = RecomputeReading(*tx, id); !set) return std::move(set).error();
  // Read again because the record from CheckVehicle shows the vehicle before the change. The new
  // one carries the updated_at set by the database and a version that matches the stored row.
  auto after = ReadVehicle(*tx, id);
  if (!after) return std::move(after).error();
  if (!after->has_value()) return base::Error{"update vehicle: the vehicle is gone"};
  change->record = std::move(**after);
  if (auto committed = tx->Commit(); !committed) return std::move(committed).error();
  return change;
}

// Deletes the vehicle together with its entries, or refuses when it has entries and with_entries
// is false. The condition is checked first, so an unmet one is reported before any entries are
// counted.
base::Result<VehicleRemoval> DeleteVehicle(db::Pool& pool, int64_t id,
                                           const std::optional<Condition>& condition,
                                           bool with_entries) {
  auto tx = db::Transaction::Begin(pool);
  if (!tx) return std::move(tx).error();
  VehicleRemoval removal;
  auto change = CheckVehicle(*tx, id, condition);
  if (!change) return std::move(change).error();
  removal.change = std::move(*change);
  if (removal.change.outcome != ChangeOutcome::kDone) return removal;

  const std::array<db::Value, 1> args{id};
  auto counted = tx->QueryRow(kCountVehicleLogs, args, [&](const db::Row& row) {
    // The count goes straight into the result, so a refusal carries it too: with three entries and
    // with_entries false, the caller gets kHasEntries and entries_removed 3, though nothing was
    // deleted.
    return db::Scan(row, removal.entries_removed);
  });
  if (!counted) return base::Wrap("delete vehicle: ", counted.error());
  if (removal.entries_removed > 0 && !with_entries) {
    removal.change.outcome = ChangeOutcome::kHasEntries;
    return removal;
  }
  // Rows that carry the vehicle's id go first and the vehicle last, so none is left pointing at a
  // missing vehicle. The three statements share one argument, the id, and a failure in any of them
  // returns before Commit.
  for (std::string_view sql : {kDeleteVehicleLogs, kDeleteVehicleReading, kDeleteVehicle}) {
    if (auto removed = tx->Exec(sql, args); !removed) {
      return base::Wrap("delete vehicle: ", removed.error());
    }
  }
  if (auto committed = tx->Commit(); !committed) return std::move(committed).error();
  return removal;
}

}  // namespace model
