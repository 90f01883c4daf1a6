#include "model/consumption.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <map>
#include <numeric>
#include <span>

#include "db/values.h"

namespace model {
namespace {

constexpr std::string_view kSelectConsumptionVehicle =
    "SELECT v.name, f.name, f.unit FROM vehicles v LEFT JOIN fuels f ON v.fuel_id = f.id WHERE "
    "v.id = ?";
constexpr std::string_view kSelectRefuelsHead =
    "SELECT l.odometer, l.quantity FROM logs l WHERE l.vehicle_id = ? AND "
    "l.log_type = 'tankung' ";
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
  return std::string(number) + " " + ConsumptionUnit(unit);
}

}  // namespace

std::string ConsumptionUnit(std::string_view fuel_unit) {
  return std::string(fuel_unit) + "/100km";
}

std::string ConsumptionUnitOf(const std::optional<std::string>& fuel_unit) {
  return ConsumptionUnit(fuel_unit && !fuel_unit->empty() ? *fuel_unit : kDefaultFuelUnit);
}

namespace {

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
      std::string unit(kDefaultFuelUnit);
      if (prevUnit) {
        unit = *prevUnit;
      } else if (log.Unit && !log.Unit->empty()) {
        unit = *log.Unit;
      }
      double distance = log.Odometer - *prevOdometer;
      double consumption = log.Quantity / distance * 100;
      // Over a vanishing distance the figure overflows: no figure rather than "inf".
      if (std::isfinite(consumption))
        entry.ConsumptionPer100Km = ConsumptionText(consumption, unit);
    }
    if (log.Odometer > 0) prevOdometer = log.Odometer;
    if (log.Unit && !log.Unit->empty()) prevUnit = *log.Unit;
  }
}

// Counts of marked positions in O(log n): a Fenwick tree. Also finds the position of the
// k-th mark by descending the tree.
class Fenwick {
 public:
  explicit Fenwick(size_t size) : tree_(size + 1, 0) {}

  // Every position marked.
  static Fenwick AllMarked(size_t size) {
    Fenwick f(size);
    for (size_t i = 1; i <= size; ++i) f.tree_[i] = i & (~i + 1);
    return f;
  }

  void Add(size_t position) {
    for (size_t i = position + 1; i < tree_.size(); i += i & (~i + 1)) ++tree_[i];
  }
  void Remove(size_t position) {
    for (size_t i = position + 1; i < tree_.size(); i += i & (~i + 1)) --tree_[i];
  }

  // Marks at positions below `position`.
  size_t CountBelow(size_t position) const {
    size_t count = 0;
    for (size_t i = position; i > 0; i -= i & (~i + 1)) count += tree_[i];
    return count;
  }

  // The position of the mark with `rank` marks before it; the rank must be below the count.
  size_t FindMark(size_t rank) const {
    size_t position = 0;
    size_t step = std::bit_floor(tree_.size() - 1);
    for (; step > 0; step >>= 1) {
      if (position + step < tree_.size() && tree_[position + step] <= rank) {
        position += step;
        rank -= tree_[position];
      }
    }
    return position;
  }

 private:
  std::vector<size_t> tree_;
};

// The final order of one class. Forward, the run L starts as [members[0]]; for t = 1, 2,
// ... it is rotated left by gaps[t] and gets members[t] appended; at the end it is rotated
// left by gaps[0]. Only the cyclic order of L and where its head lies matter: a rotation
// moves the head, an append puts the member just before the head. Undoing the steps from
// the last gives each member its slot in the final order: the free slots keep L's cyclic
// order, so the member appended last sits just before the head among them.
void PlaceClass(std::span<const size_t> members, const std::vector<size_t>& gaps,
                std::span<size_t> out) {
  const size_t k = members.size();
  Fenwick free_slots = Fenwick::AllMarked(k);
  size_t head = (k - gaps[0] % k) % k;  // the head's rank among the free slots
  for (size_t t = k - 1; t > 0; --t) {
    const size_t length = t + 1;
    const size_t slot = free_slots.FindMark((head + length - 1) % length);
    out[slot] = members[t];
    free_slots.Remove(slot);
    if (head > 0) --head;
    head = (head + t - gaps[t] % t) % t;
  }
  out[free_slots.FindMark(0)] = members[0];
}

}  // namespace

std::vector<size_t> ExchangeOrder(const std::vector<const std::string*>& datetimes) {
  // The exchanges sort by text; what they leave to work out is the order inside each class
  // of equal texts. Two facts give it without running them (see PlaceClass):
  // - Entries with a greater text never change a class's order: a pass that starts on a
  //   greater entry hands the front, perhaps through other greater ones, to the first
  //   entry not greater than the class, and from there on runs over the entries not
  //   greater than the class exactly as a pass starting on that entry would without the
  //   greater ones, which it no longer exchanges.
  // - Among the rest, the leading run of members (consecutive members from the first
  //   one) is all that moves: a pass that starts on the run's first member carries it to
  //   the next smaller entry, which then joins the finished front, so each smaller entry
  //   after the run rotates the run left by one, and a member met after a smaller entry
  //   joins the run at its end. Smaller entries before the first member change nothing.
  // Classes are placed from the smallest text up, so the entries placed so far are
  // exactly the smaller ones.
  const size_t n = datetimes.size();
  std::vector<size_t> sorted(n);
  std::iota(sorted.begin(), sorted.end(), size_t{0});
  // Page order inside a class, so that each class lists its members as the page has them.
  std::sort(sorted.begin(), sorted.end(), [&](size_t a, size_t b) {
    int c = datetimes[a]->compare(*datetimes[b]);
    return c < 0 || (c == 0 && a < b);
  });

  std::vector<size_t> order(n);
  Fenwick placed(n);
  std::vector<size_t> gaps;
  for (size_t begin = 0; begin < n;) {
    size_t end = begin + 1;
    while (end < n && *datetimes[sorted[end]] == *datetimes[sorted[begin]]) ++end;
    const std::span<const size_t> members(sorted.data() + begin, end - begin);
    const std::span<size_t> out(order.data() + begin, end - begin);
    if (members.size() == 1 || begin == 0) {
      // One member, or nothing smaller on the page: page order.
      std::copy(members.begin(), members.end(), out.begin());
    } else {
      // gaps[t]: smaller entries between members t-1 and t; gaps[0]: those after the last.
      gaps.resize(members.size());
      size_t before = placed.CountBelow(members[0]);
      for (size_t t = 1; t < members.size(); ++t) {
        size_t upto = placed.CountBelow(members[t]);
        gaps[t] = upto - before;
        before = upto;
      }
      gaps[0] = begin - before;  // all `begin` entries placed so far are smaller
      if (std::any_of(gaps.begin(), gaps.end(), [](size_t g) { return g != 0; })) {
        PlaceClass(members, gaps, out);
      } else {  // no smaller entry after the first member: page order
        std::copy(members.begin(), members.end(), out.begin());
      }
    }
    for (size_t index : members) placed.Add(index);
    begin = end;
  }
  return order;
}

void calculateConsumption(std::vector<LogWithVehicle>& logs) {
  // Groups keep page order; each is walked on its own.
  std::map<int64_t, std::vector<LogWithVehicle*>> vehicleLogs;
  for (LogWithVehicle& entry : logs) vehicleLogs[entry.log.VehicleID].push_back(&entry);
  for (auto& [vehicle_id, group] : vehicleLogs) WalkVehicle(group);
}

base::Result<ConsumptionResult> GetConsumption(db::Pool& pool, int64_t vehicleID,
                                               const Period& period) {
  ConsumptionResult result;
  result.VehicleID = vehicleID;

  std::optional<std::string> fuel_name;
  std::optional<std::string> fuel_unit;
  const std::array<db::Value, 1> vehicle_args{vehicleID};
  auto vehicle = db::QueryRow(
      pool, kSelectConsumptionVehicle, vehicle_args,
      [&](const db::Row& row) { return db::Scan(row, result.VehicleName, fuel_name, fuel_unit); });
  if (!vehicle) return std::move(vehicle).error();

  if (fuel_name && !fuel_name->empty()) result.FuelName = fuel_name;
  if (fuel_unit && !fuel_unit->empty()) result.FuelUnit = fuel_unit;
  result.PeriodFrom = period.from;
  result.PeriodTo = period.to;
  result.ConsumptionUnit = ConsumptionUnitOf(result.FuelUnit);

  std::string sql(kSelectRefuelsHead);
  std::vector<db::Value> args{vehicleID};
  AppendPeriodBounds(period, sql, args);
  sql += kSelectRefuelsOrder;

  std::vector<tanking> refuels;
  db::RowScanner rows;
  auto read = db::Query(pool, sql, args, [&](const db::Row& row) -> base::Result<void> {
    tanking t;
    if (auto scanned = rows.Scan(row, t.odometer, t.quantity); !scanned) return scanned;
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
    double average = result.TotalFuel / result.TotalDistance * 100;
    // An average that overflows is reported as absent, like one over no distance.
    if (std::isfinite(average)) result.AverageConsumption = average;
  }
  return result;
}

}  // namespace model
