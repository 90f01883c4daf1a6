// The consumption pass over a page of log entries built from the input: a few vehicles,
// the four kinds and others, readings and quantities of every sign and size (infinities
// and NaN too), short date texts and units.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

#include "model/consumption.h"

namespace {

double PickReal(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange<int>(0, 5)) {
    case 0:
      return std::numeric_limits<double>::infinity();
    case 1:
      return std::numeric_limits<double>::quiet_NaN();
    case 2:
      return -in.ConsumeFloatingPoint<double>();
    case 3:
      return in.ConsumeIntegralInRange<int>(0, 1000);
    default:
      return in.ConsumeFloatingPoint<double>();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  static constexpr const char* kKinds[] = {"tankung", "wartung", "reparatur",
                                           "notiz",   "Tankung", ""};
  std::vector<model::LogWithVehicle> page;
  size_t count = in.ConsumeIntegralInRange<size_t>(0, 64);
  for (size_t i = 0; i < count && in.remaining_bytes() > 0; ++i) {
    model::LogWithVehicle entry;
    entry.log.ID = static_cast<int64_t>(i);
    entry.log.VehicleID = in.ConsumeIntegralInRange<int64_t>(0, 3);
    entry.log.LogType = kKinds[in.ConsumeIntegralInRange<size_t>(0, 5)];
    entry.log.Odometer = PickReal(in);
    entry.log.Quantity = PickReal(in);
    entry.log.Datetime = in.ConsumeRandomLengthString(24);
    if (in.ConsumeBool()) entry.log.Unit = in.ConsumeRandomLengthString(8);
    page.push_back(std::move(entry));
  }
  model::calculateConsumption(page);
  // The page keeps its order and its entries.
  for (size_t i = 0; i < page.size(); ++i) {
    if (page[i].log.ID != static_cast<int64_t>(i)) std::abort();
  }
  return 0;
}
