/*
 * Builds one page of vehicle cards from two queries inside one read transaction. ReadPage counts
 * the matches and fills the page; a second query then brings the log entries for the page's id
 * range, gathered in a map keyed by vehicle id. The page has to be complete before that, since its
 * ids supply both the range and the map's keys. The figures are worked out in memory after the
 * transaction has ended.
 */
#include "model/summary.h"

#include <algorithm>
#include <array>
#include <map>

#include "db/values.h"
#include "model/consumption.h"
#include "model/full_to_full.h"

namespace model {
namespace {

// The columns stand in the order ReadSummaryRow scans them. Ordering by id matters beyond display:
// GetVehicleSummaries takes the first and last row as the bounds of its second query.
constexpr ListingSql kSummaryListing{
    .count = "SELECT COUNT(*) FROM vehicles v ",
    .select =
        "SELECT v.id, v.name, v.license_plate, v.year, v.current_odometer, f.unit FROM "
        "vehicles v LEFT JOIN fuels f ON v.fuel_id = f.id ",
    .order = " ORDER BY v.id LIMIT ? OFFSET ?",
};
// The entries of every vehicle between the page's first and last id; those of vehicles
// off the page are skipped as they are read.
constexpr std::string_view kSelectEntries =
    "SELECT l.vehicle_id, l.id, l.log_type, l.datetime, l.odometer, l.quantity, m.full_tank, "
    "m.missed_before FROM logs l LEFT JOIN log_marks m ON m.log_id = l.id WHERE l.vehicle_id "
    ">= ? AND l.vehicle_id <= ?";

constexpr std::string_view kRefuel = "tankung";

struct VehicleEntries {
  std::vector<Fill> fills;
  std::optional<std::string> last_entry;
};

base::Result<void> ReadSummaryRow(db::RowScanner& rows, const db::Row& row,
                                  std::vector<VehicleSummary>& page) {
  VehicleSummary s;
  std::optional<std::string> unit;
  std::optional<double> reading;
  auto scanned = rows.Scan(row, s.id, s.name, s.license_plate, s.year, reading, unit);
  if (!scanned) return scanned;
  s.current_odometer = reading.value_or(0);
  // An empty unit counts as no unit, so fuel_unit stays absent for it just as for a vehicle
  // without a fuel.
  if (unit && !unit->empty()) s.fuel_unit = unit;
  s.consumption_unit = ConsumptionUnitOf(s.fuel_unit);
  page.push_back(std::move(s));
  return base::Ok();
}

base::Result<void> ReadEntryRow(db::RowScanner& rows, const db::Row& row,
                                std::map<int64_t, VehicleEntries>& vehicles) {
  int64_t vehicle_id = 0;
  std::string kind;
  Fill fill;
  std::optional<double> odometer;
  std::optional<double> quantity;
  std::optional<int64_t> full_tank;
  std::optional<int64_t> missed_before;
  auto scanned = rows.Scan(row, vehicle_id, fill.log_id, kind, fill.datetime, odometer, quantity,
                           full_tank, missed_before);
  if (!scanned) return scanned;
  // Looked up with find, not operator[], so a vehicle off the page gains no map entry. With a
  // filtered page of ids 3 and 9, the entries of vehicle 5 are read too and dropped here.
  auto found = vehicles.find(vehicle_id);
  if (found == vehicles.end()) return base::Ok();  // not on the page
  VehicleEntries& entries = found->second;
  // The query has no ORDER BY, so the latest time is kept as a running maximum by text comparison.
  // This comes before the kind test because entries of every kind count.
  if (!entries.last_entry || fill.datetime > *entries.last_entry) {
    entries.last_entry = fill.datetime;
  }
  if (kind != kRefuel) return base::Ok();
  fill.odometer = odometer.value_or(0);
  fill.quantity = quantity.value_or(0);
  // An entry without a log_marks row yields NULL in both marks and is read as a full tank with
  // nothing missed before it.
  fill.full_tank = full_tank.value_or(1) != 0;
  fill.missed_before = missed_before.value_or(0) != 0;
  entries.fills.push_back(std::move(fill));
  return base::Ok();
}

// The fills arrive in no set order, so OrderFills must run before FullToFull. The latest figure is
// the last one with a value: figures of 6.4, 6.1 and none give 6.1.
void AddFigures(VehicleSummary& summary, VehicleEntries& entries) {
  summary.last_entry = entries.last_entry;
  OrderFills(entries.fills);
  FullToFullResult result = FullToFull(entries.fills);
  summary.average_consumption = result.average;
  for (auto figure = result.figures.rbegin(); figure != result.figures.rend(); ++figure) {
    if (figure->value) {
      summary.latest_consumption = figure->value;
      break;
    }
  }
}

}  // namespace

base::Result<VehicleSummaryPage> GetVehicleSummaries(db::Pool& pool, const VehicleFilters& filters,
                                                     int64_t limit, int64_t offset) {
  VehicleSummaryPage page;
  auto snapshot = db::ReadTransaction::Begin(pool);
  if (!snapshot) return std::move(snapshot).error();
  auto total = ReadPage(*snapshot, kSummaryListing, BuildVehicleWhere(filters), limit, offset,
                        [&](db::RowScanner& rows, const db::Row& row) {
                          return ReadSummaryRow(rows, row, page.entries);
                        });
  if (!total) return std::move(total).error();
  page.total = *total;
  // Without rows there is no first or last id, and front() and back() on an empty vector are
  // undefined.
  if (page.entries.empty()) {
    if (auto ended = snapshot->End(); !ended) return std::move(ended).error();
    return page;
  }

  std::map<int64_t, VehicleEntries> vehicles;
  // Creates an empty record for each listed vehicle; ReadEntryRow keeps entries only for ids it
  // finds here.
  for (const VehicleSummary& s : page.entries) vehicles[s.id];
  const std::array<db::Value, 2> range{page.entries.front().id, page.entries.back().id};
  db::RowScanner rows;
  auto read = snapshot->Query(
      kSelectEntries, range, [&](const db::Row& row) { return ReadEntryRow(rows, row, vehicles); });
  if (!read) return std::move(read).error();
  if (auto ended = snapshot->End(); !ended) return std::move(ended).error();

  for (VehicleSummary& s : page.entries) AddFigures(s, vehicles[s.id]);
  return page;
}

}  // namespace model
