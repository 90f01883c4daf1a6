#include "model/statistics.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string_view>
#include <tuple>
#include <unordered_map>

#include "db/values.h"
#include "model/consumption.h"

namespace model {
namespace {

constexpr std::string_view kSelectVehicleUnit =
    "SELECT f.unit FROM vehicles v LEFT JOIN fuels f ON v.fuel_id = f.id WHERE v.id = ?";
// The period is worked out by the store, so that its bounds compare with the stored
// texts exactly as the other routes' do; every entry is read, since chains reach back.
constexpr std::string_view kSelectEntriesHead =
    "SELECT l.id, l.log_type, l.datetime, l.odometer, l.cost, l.quantity, (1";
constexpr std::string_view kSelectEntriesTail = ") FROM logs l WHERE l.vehicle_id = ?";
// The few marked entries apart, rather than a join that looks every entry up. CROSS JOIN
// keeps the marks as the outer loop: without it the planner walks all the vehicle's
// entries and looks each one up among the marks.
constexpr std::string_view kSelectMarks =
    "SELECT m.log_id, m.full_tank, m.missed_before FROM log_marks m CROSS JOIN logs l ON l.id = "
    "m.log_id WHERE l.vehicle_id = ?";

// The first reservation for a vehicle's entries, and the length of a listed time
// ("2024-05-01T10:00:00Z"); both grow as needed.
constexpr std::size_t kExpectedEntries = 1024;
constexpr std::size_t kListedTimeBytes = 20;

struct Marks {
  bool full_tank = true;
  bool missed_before = false;
};

// The four kinds in the order of kKinds; an entry of another kind names it among the
// entries' other kinds.
enum class Kind : uint8_t { kRefuel, kMaintenance, kRepair, kNote, kOther };
constexpr std::array<std::string_view, 4> kKinds = {"tankung", "wartung", "reparatur", "notiz"};
constexpr std::size_t kKnownKinds = kKinds.size();

// One entry as the computation keeps it: numbers and codes, its time a slice of the
// entries' shared text. A vehicle's whole history is read for every request, so an entry
// takes no allocation of its own and the history a few large blocks.
struct CompactEntry {
  int64_t id = 0;
  double odometer = 0;
  double cost = 0;
  double quantity = 0;
  uint32_t time_at = 0;  // in CompactEntries::times
  uint32_t time_size = 0;
  uint32_t other_kind = 0;  // in CompactEntries::other_kinds, for Kind::kOther
  Kind kind = Kind::kRefuel;
  bool full_tank = true;
  bool missed_before = false;
  bool in_period = true;
};

struct CompactEntries {
  std::vector<CompactEntry> rows;
  std::string times;  // the entries' listed times, one after the other
  std::vector<std::string> other_kinds;
  std::size_t refuels = 0;

  std::string_view Time(const CompactEntry& e) const {
    return std::string_view(times).substr(e.time_at, e.time_size);
  }
  std::string_view KindName(const CompactEntry& e) const {
    return e.kind == Kind::kOther ? std::string_view(other_kinds[e.other_kind])
                                  : kKinds[static_cast<std::size_t>(e.kind)];
  }

  void Add(int64_t id, std::string_view kind, std::string_view datetime, double odometer,
           double cost, double quantity, bool in_period) {
    CompactEntry& e = rows.emplace_back();
    e.id = id;
    e.odometer = odometer;
    e.cost = cost;
    e.quantity = quantity;
    e.in_period = in_period;
    e.time_at = static_cast<uint32_t>(times.size());
    e.time_size = static_cast<uint32_t>(datetime.size());
    times.append(datetime);
    e.kind = Kind::kOther;
    for (std::size_t k = 0; k < kKnownKinds; ++k) {
      if (kind == kKinds[k]) e.kind = static_cast<Kind>(k);
    }
    if (e.kind == Kind::kRefuel) ++refuels;
    if (e.kind != Kind::kOther) return;
    auto known = std::find(other_kinds.begin(), other_kinds.end(), kind);
    e.other_kind = static_cast<uint32_t>(known - other_kinds.begin());
    if (known == other_kinds.end()) other_kinds.emplace_back(kind);
  }
};

// Costs by kind as they are summed: the four kinds in place, others by name.
struct KindCosts {
  std::array<double, kKnownKinds> known{};
  std::map<std::string, double, std::less<>> others;

  void Add(const CompactEntries& entries, const CompactEntry& e) {
    if (e.kind != Kind::kOther) {
      known[static_cast<std::size_t>(e.kind)] += e.cost;
      return;
    }
    const std::string_view name = entries.other_kinds[e.other_kind];
    auto found = others.find(name);
    if (found == others.end()) found = others.emplace(std::string(name), 0.0).first;
    found->second += e.cost;
  }

  // The four kinds always, the others when met.
  std::map<std::string, double> ByKind() const {
    std::map<std::string, double> costs(others.begin(), others.end());
    for (std::size_t k = 0; k < kKnownKinds; ++k) costs.emplace(kKinds[k], known[k]);
    return costs;
  }
};

struct MonthSums {
  KindCosts costs;
  double distance = 0;
};

// Reads the entries' rows, folding the columns' declared types once, on the first row.
// The texts go into buffers kept from row to row.
class EntryReader {
 public:
  base::Result<void> Read(const db::Row& row, CompactEntries& entries) {
    if (!ruled_) {
      for (int i = 0; i < kColumns; ++i)
        rules_[static_cast<std::size_t>(i)] = db::RuleOfColumn(row, i);
      ruled_ = true;
    }
    int64_t id = 0;
    std::optional<double> odometer;
    std::optional<double> cost;
    std::optional<double> quantity;
    int64_t in_period = 0;
    base::Result<void> read = Column(row, 0, id);
    if (read) read = Column(row, 1, kind_);
    if (read) read = Column(row, 2, datetime_);
    if (read) read = Column(row, 3, odometer);
    if (read) read = Column(row, 4, cost);
    if (read) read = Column(row, 5, quantity);
    if (read) read = Column(row, 6, in_period);
    if (!read) return read;
    // The columns allow NULL where the API always writes a number; NULL counts as 0.
    entries.Add(id, kind_, datetime_, odometer.value_or(0), cost.value_or(0), quantity.value_or(0),
                in_period != 0);
    return base::Ok();
  }

 private:
  static constexpr int kColumns = 7;

  template <class Field>
  base::Result<void> Column(const db::Row& row, int index, Field& field) {
    return db::ReadColumn(row, index, rules_[static_cast<std::size_t>(index)], field);
  }

  std::array<db::ColumnRule, kColumns> rules_{};
  bool ruled_ = false;
  std::string kind_;
  std::string datetime_;
};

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
std::vector<uint32_t> RuleOrder(const CompactEntries& entries) {
  const std::vector<CompactEntry>& rows = entries.rows;
  std::vector<SortKey> keys;
  keys.reserve(rows.size());
  for (uint32_t i = 0; i < rows.size(); ++i) {
    const std::string_view datetime = entries.Time(rows[i]);
    keys.push_back(SortKey{BigEndianWord(datetime, 0), BigEndianWord(datetime, 8), i});
  }
  auto before = [&](const SortKey& x, const SortKey& y) {
    if (x.high != y.high) return x.high < y.high;
    if (x.low != y.low) return x.low < y.low;
    const CompactEntry& a = rows[x.index];
    const CompactEntry& b = rows[y.index];
    return std::tuple(entries.Time(a), a.odometer, a.id) <
           std::tuple(entries.Time(b), b.odometer, b.id);
  };
  // Entries are mostly recorded in the order they happened, and the store gives them in the
  // order they were recorded: then one pass tells that they are in order already.
  if (!std::is_sorted(keys.begin(), keys.end(), before))
    std::sort(keys.begin(), keys.end(), before);
  std::vector<uint32_t> order;
  order.reserve(keys.size());
  for (const SortKey& key : keys) order.push_back(key.index);
  return order;
}

VehicleStatistics Compute(const CompactEntries& entries, std::string unit) {
  const std::vector<uint32_t> order = RuleOrder(entries);

  VehicleStatistics s;
  s.unit = std::move(unit);
  KindCosts costs;

  // Refuels in the order of the entries, which is the rule's order.
  std::vector<Fill> all_fills;
  all_fills.reserve(entries.refuels);
  s.price_per_unit.reserve(entries.refuels);
  std::map<std::string, MonthSums, std::less<>> months;
  MonthSums* current_month = nullptr;  // map nodes stay where they are
  std::string_view current_month_name;
  std::optional<double> previous_reading;
  for (uint32_t index : order) {
    const CompactEntry& e = entries.rows[index];
    const std::string_view datetime = entries.Time(e);
    if (e.kind == Kind::kRefuel) {
      all_fills.push_back(Fill{e.id, std::string(datetime), e.odometer, e.quantity, e.full_tank,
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
    const std::string_view month_name = datetime.substr(0, 7);
    if (current_month == nullptr || month_name != current_month_name) {
      auto found = months.find(month_name);
      if (found == months.end()) found = months.emplace(std::string(month_name), MonthSums{}).first;
      current_month = &found->second;
      current_month_name = found->first;
    }
    current_month->costs.Add(entries, e);
    current_month->distance += driven;
    s.distance += driven;
    s.cost_total += e.cost;
    costs.Add(entries, e);
    if (e.kind == Kind::kRefuel) {
      s.fuel_total += e.quantity;
      if (e.quantity > 0 && e.cost > 0) {
        s.price_per_unit.push_back(UnitPrice{e.id, std::string(datetime), e.cost / e.quantity});
      }
    }
  }
  s.cost_by_kind = costs.ByKind();
  s.months.reserve(months.size());
  for (const auto& [name, sums] : months) {
    s.months.push_back(MonthFigures{name, sums.costs.ByKind(), sums.distance});
  }
  if (s.distance > 0) {
    const double per_km = s.cost_total / s.distance;
    if (std::isfinite(per_km)) s.cost_per_km = per_km;
  }

  FullToFullResult chains = FullToFull(all_fills);
  s.average = chains.average;
  s.fills.reserve(all_fills.size());
  s.figures.reserve(all_fills.size());
  for (size_t i = 0; i < all_fills.size(); ++i) {
    if (!all_fills[i].counted) continue;
    s.fills.push_back(std::move(all_fills[i]));
    s.figures.push_back(chains.figures[i]);
  }
  return s;
}

}  // namespace

VehicleStatistics ComputeStatistics(const std::vector<StatisticsEntry>& entries, std::string unit) {
  CompactEntries compact;
  compact.rows.reserve(entries.size());
  for (const StatisticsEntry& e : entries) {
    compact.Add(e.id, e.kind, e.datetime, e.odometer, e.cost, e.quantity, e.in_period);
    compact.rows.back().full_tank = e.full_tank;
    compact.rows.back().missed_before = e.missed_before;
  }
  return Compute(compact, std::move(unit));
}

base::Result<std::optional<VehicleStatistics>> GetStatistics(db::Pool& pool, int64_t vehicle_id,
                                                             const Period& period) {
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
  AppendPeriodBounds(period, sql, args);
  sql += kSelectEntriesTail;
  args.emplace_back(vehicle_id);

  CompactEntries entries;
  entries.rows.reserve(kExpectedEntries);
  entries.times.reserve(kExpectedEntries * kListedTimeBytes);
  EntryReader reader;
  auto read =
      snapshot->Query(sql, args, [&](const db::Row& row) { return reader.Read(row, entries); });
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
  for (CompactEntry& e : entries.rows) {
    if (auto found = marks.find(e.id); found != marks.end()) {
      e.full_tank = found->second.full_tank;
      e.missed_before = found->second.missed_before;
    }
  }

  // Named as the consumption route names it: the fuel's unit, "L" without one.
  return std::optional<VehicleStatistics>(Compute(entries, ConsumptionUnitOf(fuel_unit)));
}

}  // namespace model
