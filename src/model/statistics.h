// A vehicle's statistics in one read: full-to-full consumption with every refuel's
// figure, distance, fuel and costs (per kind, per month, per kilometre) and the price per
// unit of each refuel, over an optional period.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "db/store.h"
#include "model/full_to_full.h"
#include "model/listing.h"

namespace model {

// One entry of any kind, as the statistics read it.
struct StatisticsEntry {
  int64_t id = 0;
  std::string kind;
  std::string datetime;  // the listed form
  double odometer = 0;
  double cost = 0;
  double quantity = 0;
  bool full_tank = true;
  bool missed_before = false;
  bool in_period = true;
};

struct MonthFigures {
  std::string month;  // "YYYY-MM"
  std::map<std::string, double> cost_by_kind;
  double distance = 0;
};

struct UnitPrice {
  int64_t log_id = 0;
  std::string datetime;
  double value = 0;
};

struct VehicleStatistics {
  std::optional<double> average;    // full to full, over the chains that end in the period
  std::string unit;                 // e.g. "L/100km"
  std::vector<Fill> fills;          // the period's refuels, in the rule's order
  std::vector<FillFigure> figures;  // one per fill
  double distance = 0;              // driven up to the period's entries (see ComputeStatistics)
  double fuel_total = 0;
  double cost_total = 0;
  std::map<std::string, double> cost_by_kind;  // the four kinds always, others when met
  std::optional<double> cost_per_km;           // absent without distance
  std::vector<MonthFigures> months;            // ascending
  std::vector<UnitPrice> price_per_unit;       // refuels with a cost and a quantity
};

// The statistics of one vehicle's entries, given in any order. Entries are taken in the
// rule's order (time, reading, id). The distance of an entry is how far its reading lies
// above the last positive reading before it; an entry in the period adds it to the
// total and to its month, so the months add up to the total. O(n log n).
VehicleStatistics ComputeStatistics(const std::vector<StatisticsEntry>& entries, std::string unit);

// The vehicle's statistics, read in one snapshot; the period's bounds compare with the
// stored entry times as the consumption route's do. std::nullopt when no vehicle has the
// id; a store failure is returned unchanged.
base::Result<std::optional<VehicleStatistics>> GetStatistics(db::Pool& pool, int64_t vehicle_id,
                                                             const Period& period);

}  // namespace model
