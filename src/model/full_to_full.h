// Consumption from full tank to full tank: the figure a driver can trust when not every
// refuel fills the tank, and when a refuel was never recorded.
//
// A full fill F gets a figure when there is an earlier full fill P of the same vehicle and
// no fill after P up to F (F included) carries the missed marker or breaks the chain: the
// quantities of every fill after P up to and including F, over F's reading minus P's,
// times 100. Partial fills add their quantity to the next full fill; a missed marker
// starts a new chain; a fill whose reading is below its predecessor's breaks the chain
// and is reported as inconsistent. The average is the fuel over the distance of every
// chain that ends in the counted fills.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace model {

// One refuel as the rule sees it.
struct Fill {
  int64_t log_id = 0;
  std::string datetime;  // the listed form; orders the fills
  double odometer = 0;
  double quantity = 0;
  bool full_tank = true;
  bool missed_before = false;
  // Whether a figure ending here counts toward the average (a period leaves the rest out;
  // they still open the chains that end inside it).
  bool counted = true;
};

// What the rule gives one fill.
struct FillFigure {
  std::optional<double> value;  // per 100 km; absent unless a chain ends here
  double fuel = 0;              // what the chain holds, when it has a value
  double distance = 0;
  bool inconsistent = false;  // the reading is below its predecessor's
};

struct FullToFullResult {
  std::vector<FillFigure> figures;  // one per fill, in the order given
  double fuel = 0;                  // over the counted chains
  double distance = 0;
  std::optional<double> average;  // absent when no counted chain
};

// Puts the fills in the rule's order: time, then reading, then log id. O(n log n).
void OrderFills(std::vector<Fill>& fills);

// The figures of fills already in the rule's order. O(n).
FullToFullResult FullToFull(const std::vector<Fill>& ordered);

}  // namespace model
