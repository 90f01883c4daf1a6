#include "model/statistics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace model {
namespace {

// Times that share their first 16 bytes or more, differ only past them, are prefixes of
// one another, or are equal: the sort's shortcut on the leading bytes must give the
// order of the whole texts.
constexpr std::array<const char*, 9> kTimes = {
    "2024-01-15T10:00:05Z", "2024-01-15T10:00:30Z", "2024-01-15T10:00:30+01:00", "2024-01-15T10:00",
    "2024-01-15T10:00:05",  "2024-01-15T09:59:59Z", "2024-02-01T00:00:00.5Z",    "2024-01",
    "2023-12-31T23:59:59Z",
};

TEST(ModelStatistics, TakesRefuelsInTimeReadingIdOrderOnRandomHistories) {
  std::mt19937 random(18);
  for (int round = 0; round < 200; ++round) {
    std::vector<StatisticsEntry> entries;
    const int count = 1 + static_cast<int>(random() % 40);
    for (int i = 0; i < count; ++i) {
      StatisticsEntry e;
      e.id = i + 1;
      e.kind = "tankung";
      e.datetime = kTimes[random() % kTimes.size()];
      e.odometer = static_cast<double>(random() % 4) * 100;  // equal readings too
      e.quantity = 10;
      e.cost = 20;
      entries.push_back(e);
    }
    std::shuffle(entries.begin(), entries.end(), random);

    std::vector<StatisticsEntry> want = entries;
    std::sort(want.begin(), want.end(), [](const StatisticsEntry& a, const StatisticsEntry& b) {
      return std::tie(a.datetime, a.odometer, a.id) < std::tie(b.datetime, b.odometer, b.id);
    });

    const VehicleStatistics s = ComputeStatistics(entries, "L/100km");
    ASSERT_EQ(s.fills.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
      ASSERT_EQ(s.fills[i].log_id, want[i].id) << "round " << round << ", position " << i;
    }
    // Months come out ascending and each counts its own entries' costs exactly once.
    double month_costs = 0;
    for (size_t i = 0; i < s.months.size(); ++i) {
      if (i > 0) {
        EXPECT_LT(s.months[i - 1].month, s.months[i].month);
      }
      month_costs += s.months[i].cost_by_kind.at("tankung");
    }
    EXPECT_DOUBLE_EQ(month_costs, 20.0 * count);
  }
}

}  // namespace
}  // namespace model
