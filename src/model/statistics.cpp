#include "model/statistics.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <tuple>
#include <unordered_map>

#include "db/values.h"

namespace model {
namespace {

constexpr std::string_view kSelectVehicleUnit =
    "SELECT f.unit FROM vehicles v LEFT JOIN fuels f ON v.fuel_id = f.id WHERE v.id = ?";
// The period is worked out by the store, so that its bounds compare with the stored
// texts exactly as the other routes' do; every entry is read, since chains reach back.
constexpr std::string_view kSelectEntriesHead =
    "SELECT l.id, l.log_type, l.datetime, l.odometer, l.cost, l.quantity, (1";
constexpr std::string_view kFromBound = " AND l.datetime >= ?";
constexpr std::string_view kToBound = " AND l.datetime <= ?";
constexpr std::string_view kSelectEntriesTail = ") FROM logs l WHERE l.vehicle_id = ?";
// The few marked entries apart, rather than a join that looks every entry up. CROSS JOIN
// keeps the marks as the outer loop: without it the planner walks all the vehicle's
// entries and looks each one up among the marks.
constexpr std::string_view kSelectMarks =
    "SELECT m.log_id, m.full_tank, m.missed_before FROM log_marks m CROSS JOIN logs l ON l.id = "
    "m.log_id WHERE l.vehicle_id = ?";

struct Marks {
  bool full_tank = true;
  bool missed_before = false;
};

constexpr std::string_view kRefuel = "tankung";
constexpr std::array<std::string_view, 4> kKinds = {"tankung", "wartung", "reparatur", "notiz"};

std::map<std::string, double> EmptyCostByKind() {
  std::map<std::string, double> costs;
  for (std::string_view kind : kKinds) costs.emplace(kind, 0.0);
  return costs;
}

base::Result<void> ReadEntry(db::RowScanner& rows, const db::Row& row,
                             std::vector<StatisticsEntry>& entries) {
  StatisticsEntry e;
  std::optional<double> odometer;
  std::optional<double> cost;
  std::optional<double> quantity;
  int64_t in_period = 0;
  auto scanned = rows.Scan(row, e.id, e.kind, e.datetime, odometer, cost, quantity, in_period);
  if (!scanned) return scanned;
  // The columns allow NULL where the API always writes a number; NULL counts as 0.
  e.odometer = odometer.value_or(0);
  e.cost = cost.value_or(0);
  e.quantity = quantity.value_or(0);
  e.in_period = in_period != 0;
  entries.push_back(std::move(e));
  return base::Ok();
}

// The first 16 bytes of a text as two big-endian words, zeros past its end: a smaller
// key means a smaller text, equal keys leave it open. Entry times mostly differ within
// their first 16 bytes, so most comparisons of the sort stop at two integers.
struct SortKey {
  uint64_t high = 0;
  uint64_t low = 0;
  uint32_t index = 0;
};

uint64_t BigEndianWord(std::string_view text, std::size_t from) {
  uint64_t word = 0;
  for (std::size_t i = from; i < from + 8; ++i) {
    word = (word << 8) | (i < text.size() ? static_cast<unsigned char>(text[i]) : 0U);
  }
  return word;
}

// The entries' indexes in the rule's order: time (as listed, by its bytes), reading, id.
std::vector<uint32_t> RuleOrder(const std::vector<StatisticsEntry>& entries) {
  std::vector<SortKey> keys;
  keys.reserve(entries.size());
  for (uint32_t i = 0; i < entries.size(); ++i) {
    const std::string& datetime = entries[i].datetime;
    keys.push_back(SortKey{BigEndianWord(datetime, 0), BigEndianWord(datetime, 8), i});
  }
  std::sort(keys.begin(), keys.end(), [&](const SortKey& x, const SortKey& y) {
    if (x.high != y.high) return x.high < y.high;
    if (x.low != y.low) return x.low < y.low;
    const StatisticsEntry& a = entries[x.index];
    const StatisticsEntry& b = entries[y.index];
    return std::tie(a.datetime, a.odometer, a.id) < std::tie(b.datetime, b.odometer, b.id);
  });
  std::vector<uint32_t> order;
  order.reserve(keys.size());
  for (const SortKey& key : keys) order.push_back(key.index);
  return order;
}

}  // namespace

VehicleStatistics ComputeStatistics(const std::vector<StatisticsEntry>& entries, std::string unit) {
  const std::vector<uint32_t> order = RuleOrder(entries);

  VehicleStatistics s;
  s.unit = std::move(unit);
  s.cost_by_kind = EmptyCostByKind();

  // Refuels in the order of the entries, which is the rule's order.
  std::vector<Fill> all_fills;
  all_fills.reserve(entries.size());
  std::map<std::string, MonthFigures> months;
  MonthFigures* current_month = nullptr;  // map nodes stay where they are
  std::string_view current_month_name;
  std::optional<double> previous_reading;
  for (uint32_t index : order) {
    const StatisticsEntry& e = entries[index];
    if (e.kind == kRefuel) {
      all_fills.push_back(Fill{e.id, e.datetime, e.odometer, e.quantity, e.full_tank,
                               e.missed_before, e.in_period});
    }
    double driven = 0;
    if (e.odometer > 0) {
      if (previous_reading && e.odometer > *previous_reading)
        driven = e.odometer - *previous_reading;
      previous_reading = e.odometer;
    }
    if (!e.in_period) continue;

    // Entries of one month follow each other: look the month up only when it changes.
    const std::string_view month_name = std::string_view(e.datetime).substr(0, 7);
    if (current_month == nullptr || month_name != current_month_name) {
      current_month = &months[std::string(month_name)];
      current_month_name = month_name;
      if (current_month->cost_by_kind.empty()) current_month->cost_by_kind = EmptyCostByKind();
    }
    MonthFigures& month = *current_month;
    month.cost_by_kind[e.kind] += e.cost;
    month.distance += driven;
    s.distance += driven;
    s.cost_total += e.cost;
    s.cost_by_kind[e.kind] += e.cost;
    if (e.kind == kRefuel) {
      s.fuel_total += e.quantity;
      if (e.quantity > 0 && e.cost > 0) {
        s.price_per_unit.push_back(UnitPrice{e.id, e.datetime, e.cost / e.quantity});
      }
    }
  }
  for (auto& [name, figures] : months) {
    figures.month = name;
    s.months.push_back(std::move(figures));
  }
  if (s.distance > 0) {
    const double per_km = s.cost_total / s.distance;
    if (std::isfinite(per_km)) s.cost_per_km = per_km;
  }

  FullToFullResult chains = FullToFull(all_fills);
  s.average = chains.average;
  for (size_t i = 0; i < all_fills.size(); ++i) {
    if (!all_fills[i].counted) continue;
    s.fills.push_back(std::move(all_fills[i]));
    s.figures.push_back(chains.figures[i]);
  }
  return s;
}

base::Result<std::optional<VehicleStatistics>> GetStatistics(
    db::Pool& pool, int64_t vehicle_id, const std::optional<std::string>& date_from,
    const std::optional<std::string>& date_to) {
  auto snapshot = db::ReadTransaction::Begin(pool);
  if (!snapshot) return std::move(snapshot).error();

  std::optional<std::string> fuel_unit;
  const std::array<db::Value, 1> vehicle_args{vehicle_id};
  auto vehicle = snapshot->QueryRow(kSelectVehicleUnit, vehicle_args,
                                    [&](const db::Row& row) { return db::Scan(row, fuel_unit); });
  if (!vehicle) {
    if (base::IsNoRows(vehicle.error())) return std::optional<VehicleStatistics>();
    return std::move(vehicle).error();
  }

  std::string sql(kSelectEntriesHead);
  std::vector<db::Value> args;
  if (date_from) {
    sql += kFromBound;
    args.emplace_back(*date_from);
  }
  if (date_to) {
    sql += kToBound;
    args.emplace_back(*date_to);
  }
  sql += kSelectEntriesTail;
  args.emplace_back(vehicle_id);

  std::vector<StatisticsEntry> entries;
  db::RowScanner rows;
  auto read =
      snapshot->Query(sql, args, [&](const db::Row& row) { return ReadEntry(rows, row, entries); });
  if (!read) return std::move(read).error();

  std::unordered_map<int64_t, Marks> marks;
  auto marked = snapshot->Query(kSelectMarks, vehicle_args, [&](const db::Row& row) {
    int64_t log_id = 0;
    int64_t full_tank = 1;
    int64_t missed_before = 0;
    auto scanned = db::Scan(row, log_id, full_tank, missed_before);
    if (scanned) marks[log_id] = Marks{full_tank != 0, missed_before != 0};
    return scanned;
  });
  if (!marked) return std::move(marked).error();
  if (auto ended = snapshot->End(); !ended) return std::move(ended).error();
  for (StatisticsEntry& e : entries) {
    if (auto found = marks.find(e.id); found != marks.end()) {
      e.full_tank = found->second.full_tank;
      e.missed_before = found->second.missed_before;
    }
  }

  // Named as the consumption route names it: the fuel's unit, "L" without one.
  std::string unit = (fuel_unit && !fuel_unit->empty() ? *fuel_unit : "L") + "/100km";
  return std::optional<VehicleStatistics>(ComputeStatistics(entries, std::move(unit)));
}

}  // namespace model
