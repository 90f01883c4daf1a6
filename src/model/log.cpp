#include "model/log.h"

#include <array>
#include <optional>
#include <span>
#include <string>

#include "db/values.h"
#include "model/consumption.h"
#include "model/listing.h"
#include "model/reading.h"

namespace model {
namespace {

constexpr std::string_view kSelectFuelUnit = "SELECT unit FROM fuels WHERE id = ?";
constexpr std::string_view kInsertLog =
    "INSERT INTO logs (vehicle_id, fuel_id, log_type, odometer, datetime, cost, quantity, unit, "
    "note, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, CURRENT_TIMESTAMP)";

constexpr std::string_view kInsertMarks =
    "INSERT INTO log_marks (log_id, full_tank, missed_before) VALUES (?, ?, ?)";
constexpr std::string_view kDeleteMarks = "DELETE FROM log_marks WHERE log_id = ?";

constexpr std::string_view kLogCount = "SELECT COUNT(*) FROM logs l ";
constexpr std::string_view kLogSelect =
    "SELECT l.id, l.vehicle_id, l.fuel_id, l.log_type, l.odometer, l.datetime, l.cost, "
    "l.quantity, l.unit, l.note, l.created_at, v.name, f.id, f.name, f.unit, m.full_tank, "
    "m.missed_before FROM logs l JOIN vehicles v ON l.vehicle_id = v.id LEFT JOIN fuels f ON "
    "l.fuel_id = f.id LEFT JOIN log_marks m ON m.log_id = l.id ";
constexpr ListingSql kLogListing{
    .count = kLogCount,
    .select = kLogSelect,
    .order = " ORDER BY l.id DESC LIMIT ? OFFSET ?",
};
constexpr ListingSql kLogListingByTime{
    .count = kLogCount,
    .select = kLogSelect,
    .order = " ORDER BY l.datetime DESC, l.odometer DESC, l.id DESC LIMIT ? OFFSET ?",
};
constexpr std::string_view kUpdateLog =
    "UPDATE logs SET vehicle_id = ?, fuel_id = ?, log_type = ?, odometer = ?, datetime = ?, "
    "cost = ?, quantity = ?, unit = ?, note = ? WHERE id = ?";
constexpr std::string_view kDeleteLog = "DELETE FROM logs WHERE id = ?";
// The columns of the listing's select that make up an entry as shown: all of them, the
// markers included, so that a tag changes with any of them.
constexpr int kLogColumns = 17;

constexpr std::string_view kSelectCostSummary =
    "SELECT COALESCE(SUM(CASE WHEN log_type = 'tankung' THEN cost ELSE 0 END), 0), "
    "COALESCE(SUM(CASE WHEN log_type = 'wartung' THEN cost ELSE 0 END), 0), "
    "COALESCE(SUM(CASE WHEN log_type = 'reparatur' THEN cost ELSE 0 END), 0), "
    "COALESCE(SUM(CASE WHEN log_type = 'notiz' THEN cost ELSE 0 END), 0) FROM logs l ";

// The four filters, in this fixed order.
WhereClause BuildLogWhere(const LogFilters& filters) {
  WhereClause where;
  if (filters.vehicle_id) AddCondition(where, "l.vehicle_id = ?", *filters.vehicle_id);
  if (filters.log_type) AddCondition(where, "l.log_type = ?", *filters.log_type);
  if (filters.date_from) AddCondition(where, "l.datetime >= ?", *filters.date_from);
  if (filters.date_to) AddCondition(where, "l.datetime <= ?", *filters.date_to);
  return where;
}

base::Result<void> ReadLogRow(db::RowScanner& rows, const db::Row& row,
                              std::vector<LogWithVehicle>& page) {
  LogWithVehicle entry;
  Log& l = entry.log;
  std::optional<int64_t> fuel_id;
  std::optional<std::string> fuel_name;
  std::optional<std::string> fuel_unit;
  std::optional<int64_t> full_tank;
  std::optional<int64_t> missed_before;
  auto scanned = rows.Scan(row, l.ID, l.VehicleID, l.FuelID, l.LogType, l.Odometer, l.Datetime,
                           l.Cost, l.Quantity, l.Unit, l.Note, l.CreatedAt, entry.VehicleName,
                           fuel_id, fuel_name, fuel_unit, full_tank, missed_before);
  if (!scanned) return scanned;
  // No row in log_marks: filled to full, nothing missed.
  l.FullTank = full_tank.value_or(1) != 0;
  l.MissedBefore = missed_before.value_or(0) != 0;
  // The listed fuel id is the joined one: absent when the stored id names no fuel.
  l.FuelID = fuel_id;
  if (fuel_id) entry.fuel = Fuel{*fuel_id, fuel_name.value_or(""), fuel_unit.value_or("")};
  page.push_back(std::move(entry));
  return base::Ok();
}

using LogRead = std::optional<Versioned<LogWithVehicle>>;

// The listing's select for the one entry `id`, through `query_row` (the QueryRow of the
// pool or of a transaction); no row gives std::nullopt.
template <class QueryRowFn>
base::Result<LogRead> ReadLogWith(const QueryRowFn& query_row, int64_t id) {
  LogRead found;
  const std::array<db::Value, 1> args{id};
  auto read = query_row(std::string(kLogListing.select) + "WHERE l.id = ?", args,
                        [&](const db::Row& row) -> base::Result<void> {
                          std::vector<LogWithVehicle> one;
                          db::RowScanner rows;
                          if (auto scanned = ReadLogRow(rows, row, one); !scanned) return scanned;
                          found = Versioned<LogWithVehicle>{std::move(one.front()),
                                                            db::RowFingerprint(row, kLogColumns)};
                          return base::Ok();
                        });
  if (!read) {
    if (base::IsNoRows(read.error())) return LogRead();
    return std::move(read).error();
  }
  return found;
}

base::Result<LogRead> ReadLog(db::Transaction& tx, int64_t id) {
  return ReadLogWith([&tx](std::string_view sql, std::span<const db::Value> args,
                           const db::RowReader& reader) { return tx.QueryRow(sql, args, reader); },
                     id);
}

// The fuel's unit for an entry that names a fuel, as CreateLog takes it.
base::Result<void> TakeFuelUnit(db::Transaction& tx, Log& l) {
  if (!l.FuelID) return base::Ok();
  std::string unit;
  const std::array<db::Value, 1> args{*l.FuelID};
  auto found =
      tx.QueryRow(kSelectFuelUnit, args, [&](const db::Row& row) { return db::Scan(row, unit); });
  if (!found) return base::Wrap("get fuel unit: ", found.error());
  l.Unit = unit;
  return base::Ok();
}

// Reads the entry `id` in `tx` and tells whether a change may go on: not when it is missing
// or its version meets no version of `condition`.
base::Result<Change<LogWithVehicle>> CheckLog(db::Transaction& tx, int64_t id,
                                              const std::optional<Condition>& condition) {
  auto current = ReadLog(tx, id);
  if (!current) return std::move(current).error();
  return CheckChange(std::move(*current), condition);
}

// Stores the entry's markers: a row only when they differ from "filled to full, nothing
// missed", in place of any row the entry had.
base::Result<void> WriteMarks(db::Transaction& tx, const Log& l) {
  const std::array<db::Value, 1> id_args{l.ID};
  if (auto cleared = tx.Exec(kDeleteMarks, id_args); !cleared) {
    return base::Wrap("delete log marks: ", cleared.error());
  }
  if (l.FullTank && !l.MissedBefore) return base::Ok();
  const std::array<db::Value, 3> mark_args{l.ID, int64_t{l.FullTank ? 1 : 0},
                                           int64_t{l.MissedBefore ? 1 : 0}};
  auto marked = tx.Exec(kInsertMarks, mark_args);
  if (!marked) return base::Wrap("insert log marks: ", marked.error());
  return base::Ok();
}

}  // namespace

base::Result<void> CreateLog(db::Pool& pool, Log& l) {
  auto tx = db::Transaction::Begin(pool);
  if (!tx) return std::move(tx).error();
  // Every way out below rolls back through the transaction's destructor unless committed.
  if (auto inserted = InsertLog(*tx, l); !inserted) return inserted;
  return tx->Commit();
}

base::Result<void> InsertLog(db::Transaction& tx, Log& l) {
  if (auto unit = TakeFuelUnit(tx, l); !unit) return unit;

  // The vehicle's reading with the entry, by the rule; a missing vehicle is left to the
  // insert, whose failure names it.
  if (auto reading = ReadingForNewEntry(tx, l.VehicleID, l.Odometer); !reading) return reading;

  const std::array<db::Value, 9> insert_args{
      l.VehicleID, db::Bind(l.FuelID), l.LogType,        l.Odometer,       l.Datetime,
      l.Cost,      l.Quantity,         db::Bind(l.Unit), db::Bind(l.Note),
  };
  auto id = tx.Exec(kInsertLog, insert_args);
  if (!id) return base::Wrap("insert log: ", id.error());
  l.ID = *id;

  // A new entry has no markers row yet; one is written only when they are not the default.
  if (!l.FullTank || l.MissedBefore) {
    if (auto marked = WriteMarks(tx, l); !marked) return marked;
  }

  return base::Ok();
}

base::Result<int64_t> CountLogs(db::Pool& pool, const LogFilters& filters) {
  return CountRows(pool, kLogListing, BuildLogWhere(filters));
}

base::Result<LogPage> GetLogs(db::Pool& pool, const LogFilters& filters, int64_t limit,
                              int64_t offset, LogOrder order) {
  WhereClause where = BuildLogWhere(filters);
  LogPage page;

  // Count, page and summary from one snapshot, so that they describe the same entries.
  auto snapshot = db::ReadTransaction::Begin(pool);
  if (!snapshot) return std::move(snapshot).error();

  const ListingSql& sql = order == LogOrder::kByTime ? kLogListingByTime : kLogListing;
  auto total =
      ReadPage(*snapshot, sql, where, limit, offset, [&](db::RowScanner& rows, const db::Row& row) {
        return ReadLogRow(rows, row, page.entries);
      });
  if (!total) return std::move(total).error();
  page.total = *total;

  CostSummary& s = page.summary;
  auto summed = snapshot->QueryRow(
      std::string(kSelectCostSummary) + where.sql, where.args, [&](const db::Row& row) {
        return db::Scan(row, s.Tankung, s.Wartung, s.Reparatur, s.Notiz);
      });
  if (!summed) return std::move(summed).error();
  // The snapshot ends before the consumption pass, which works on the page alone.
  if (auto ended = snapshot->End(); !ended) return std::move(ended).error();

  calculateConsumption(page.entries);
  return page;
}

base::Result<std::optional<Versioned<LogWithVehicle>>> GetLogByID(db::Pool& pool, int64_t id) {
  return ReadLogWith(
      [&pool](std::string_view sql, std::span<const db::Value> args, const db::RowReader& reader) {
        return db::QueryRow(pool, sql, args, reader);
      },
      id);
}

base::Result<Change<LogWithVehicle>> UpdateLog(db::Pool& pool, int64_t id, Log& l,
                                               const std::optional<Condition>& condition) {
  auto tx = db::Transaction::Begin(pool);
  if (!tx) return std::move(tx).error();
  auto change = CheckLog(*tx, id, condition);
  if (!change || change->outcome != ChangeOutcome::kDone) return change;

  // The readings of the vehicle the entry leaves and of the one it joins, each once.
  const std::array<int64_t, 2> both{change->record.record.log.VehicleID, l.VehicleID};
  const std::span<const int64_t> vehicles(both.data(), both[0] == both[1] ? 1 : 2);
  for (int64_t vehicle : vehicles) {
    if (auto pinned = PinHandReading(*tx, vehicle); !pinned) return std::move(pinned).error();
  }
  if (auto unit = TakeFuelUnit(*tx, l); !unit) return std::move(unit).error();
  l.ID = id;
  const std::array<db::Value, 10> args{
      l.VehicleID, db::Bind(l.FuelID), l.LogType,        l.Odometer,       l.Datetime,
      l.Cost,      l.Quantity,         db::Bind(l.Unit), db::Bind(l.Note), id,
  };
  if (auto updated = tx->Exec(kUpdateLog, args); !updated) {
    return base::Wrap("update log: ", updated.error());
  }
  if (auto marked = WriteMarks(*tx, l); !marked) return std::move(marked).error();
  for (int64_t vehicle : vehicles) {
    if (auto set = RecomputeReading(*tx, vehicle); !set) return std::move(set).error();
  }
  auto after = ReadLog(*tx, id);
  if (!after) return std::move(after).error();
  if (!after->has_value()) return base::Error{"update log: the entry is gone"};
  change->record = std::move(**after);
  if (auto committed = tx->Commit(); !committed) return std::move(committed).error();
  return change;
}

base::Result<Change<LogWithVehicle>> DeleteLog(db::Pool& pool, int64_t id,
                                               const std::optional<Condition>& condition) {
  auto tx = db::Transaction::Begin(pool);
  if (!tx) return std::move(tx).error();
  auto change = CheckLog(*tx, id, condition);
  if (!change || change->outcome != ChangeOutcome::kDone) return change;

  const int64_t vehicle = change->record.record.log.VehicleID;
  if (auto pinned = PinHandReading(*tx, vehicle); !pinned) return std::move(pinned).error();
  const std::array<db::Value, 1> args{id};
  if (auto removed = tx->Exec(kDeleteLog, args); !removed) {
    return base::Wrap("delete log: ", removed.error());
  }
  if (auto set = RecomputeReading(*tx, vehicle); !set) return std::move(set).error();
  if (auto committed = tx->Commit(); !committed) return std::move(committed).error();
  return change;
}

}  // namespace model
