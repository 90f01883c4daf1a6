#include "model/full_to_full.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace model {

void OrderFills(std::vector<Fill>& fills) {
  std::sort(fills.begin(), fills.end(), [](const Fill& a, const Fill& b) {
    return std::tie(a.datetime, a.odometer, a.log_id) < std::tie(b.datetime, b.odometer, b.log_id);
  });
}

FullToFullResult FullToFull(const std::vector<Fill>& ordered) {
  FullToFullResult result;
  result.figures.resize(ordered.size());
  std::optional<size_t> anchor;  // the last full fill of the running chain
  double fuel = 0;               // quantities since the anchor
  for (size_t i = 0; i < ordered.size(); ++i) {
    const Fill& fill = ordered[i];
    FillFigure& figure = result.figures[i];
    figure.inconsistent = i > 0 && fill.odometer < ordered[i - 1].odometer;
    // What was in the tank before this fill is unknown: nothing before it counts.
    if (figure.inconsistent || fill.missed_before) {
      anchor.reset();
      fuel = 0;
    }
    fuel += fill.quantity;
    if (!fill.full_tank) continue;
    if (anchor) {
      const double distance = fill.odometer - ordered[*anchor].odometer;
      const double value = fuel * 100 / distance;  // exact for whole litres and kilometres
      // No distance (equal readings) gives no figure rather than an infinite one.
      if (distance > 0 && std::isfinite(value)) {
        figure.value = value;
        figure.fuel = fuel;
        figure.distance = distance;
        if (fill.counted) {
          result.fuel += fuel;
          result.distance += distance;
        }
      }
    }
    anchor = i;
    fuel = 0;
  }
  if (result.distance > 0) {
    const double average = result.fuel * 100 / result.distance;
    if (std::isfinite(average)) result.average = average;
  }
  return result;
}

}  // namespace model
