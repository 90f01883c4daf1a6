/*
 * Checks how fuel consumption is worked out from log entries, once for a page held in memory and
 * once for refuels stored in a database. The page tests build entries, let calculateConsumption
 * fill in the text figure of each refuel in place, and compare it by position. The ExchangeOrder
 * tests compare its index order with a direct run of the exchange procedure, because the order
 * among equal times is part of the contract. The GetConsumptionTest cases first store a vehicle,
 * then its refuels, then ask GetConsumption for totals and an average over a period. An absent
 * optional stands for a figure that cannot be given, which is different from a figure of zero.
 */
#include "model/consumption.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "model/log.h"
#include "model/vehicle.h"
#include "model_fixture.h"

namespace model {
namespace {

// Builds an entry without touching the database. Leaving out quantity and unit gives an entry that
// can serve as a reading to measure from but has no fuel of its own.
LogWithVehicle Entry(int64_t vehicle, std::string type, double odometer, std::string datetime,
                     double quantity = 0, std::optional<std::string> unit = std::nullopt) {
  LogWithVehicle e;
  e.log.VehicleID = vehicle;
  e.log.LogType = std::move(type);
  e.log.Odometer = odometer;
  e.log.Datetime = std::move(datetime);
  e.log.Quantity = quantity;
  e.log.Unit = std::move(unit);
  return e;
}

TEST(CalculateConsumption, MeasuresFromTheNearestEarlierEntryOfAnyKind) {
  // Page order is newest first.
  std::vector<LogWithVehicle> page{
      Entry(1, "tankung", 10800, "2024-03-01T00:00:00Z", 36, "L"),
      Entry(1, "wartung", 10300, "2024-02-01T00:00:00Z"),
      Entry(1, "tankung", 10000, "2024-01-01T00:00:00Z", 40, "L"),
  };
  calculateConsumption(page);
  // The service entry at 10300 is the start, so 36 litres over 500 km give 7.20. Measuring from
  // the previous refuel at 10000 would give 36 over 800, or 4.50.
  EXPECT_EQ(page[0].ConsumptionPer100Km, "7.20 L/100km");
  EXPECT_FALSE(page[1].ConsumptionPer100Km);
  EXPECT_FALSE(page[2].ConsumptionPer100Km);  // the earliest entry has nothing to measure from
}

// The two vehicles are interleaved, so a neighbour on the page is not the entry to measure from.
// Vehicle 2 runs from 100 to 600 on 30 litres, giving 6.00; vehicle 1 runs from 100 to 200 on 10
// litres, giving 10.00.
TEST(CalculateConsumption, GroupsByVehicleAndKeepsPageOrder) {
  std::vector<LogWithVehicle> page{
      Entry(2, "tankung", 600, "2024-01-02", 30),
      Entry(1, "tankung", 200, "2024-01-02", 10),
      Entry(2, "notiz", 100, "2024-01-01"),
      Entry(1, "tankung", 100, "2024-01-01", 5),
  };
  calculateConsumption(page);
  EXPECT_EQ(page[0].ConsumptionPer100Km, "6.00 L/100km");
  EXPECT_EQ(page[1].ConsumptionPer100Km, "10.00 L/100km");
  // The note is still third, so the grouping by vehicle did not rearrange the caller's page.
  EXPECT_EQ(page[2].log.LogType, "notiz");
}

// The want field holds the bare unit; the test adds the figure in front and "/100km" behind. An
// empty optional and an empty string are separate inputs, and both count as no unit.
struct UnitCase {
  std::string name;
  std::optional<std::string> earlier_unit;
  std::optional<std::string> refuel_unit;
  std::string want;
};
class ConsumptionUnit : public testing::TestWithParam<UnitCase> {};
TEST_P(ConsumptionUnit, PreviousUnitWinsOverTheEntrysOwn) {
  // The distance of 100 makes the figure equal to the quantity, so the cases differ in the unit
  // alone. The earlier entry is a service without fuel, and its unit still takes precedence.
  std::vector<LogWithVehicle> page{
      Entry(1, "tankung", 200, "2024-01-02", 20, GetParam().refuel_unit),
      Entry(1, "wartung", 100, "2024-01-01", 0, GetParam().earlier_unit),
  };
  calculateConsumption(page);
  EXPECT_EQ(page[0].ConsumptionPer100Km, "20.00 " + GetParam().want + "/100km");
}
INSTANTIATE_TEST_SUITE_P(Cases, ConsumptionUnit,
                         testing::Values(UnitCase{"PreviousKwhOverOwnL", "kWh", "L", "kWh"},
                                         UnitCase{"PreviousKwhNoOwn", "kWh", std::nullopt, "kWh"},
                                         UnitCase{"EmptyPreviousFallsToOwn", "", "kWh", "kWh"},
                                         UnitCase{"NoUnitAnywhere", std::nullopt, std::nullopt,
                                                  "L"}),
                         [](const auto& info) { return info.param.name; });

// Read this page from the bottom up, since readings are carried from old to new. The entry at 300
// follows 350, a distance of -50, and gets nothing. Had the reading 0 been kept, that entry would
// have measured 300 km and shown 3.33.
TEST(CalculateConsumption, SkipsZeroQuantityAndNonPositiveDistanceButKeepsTheReading) {
  std::vector<LogWithVehicle> page{
      Entry(1, "tankung", 500, "2024-01-05", 10),  // from 400
      Entry(1, "tankung", 400, "2024-01-04", 0),   // quantity 0: none, reading kept
      Entry(1, "tankung", 300, "2024-01-03", 10),  // below the previous reading: none
      Entry(1, "tankung", 0, "2024-01-02", 10),    // reading 0: none, not kept
      Entry(1, "Tankung", 350, "2024-01-01", 10),  // other kind: never a consumption
  };
  calculateConsumption(page);
  // The start is 400, from the entry without fuel: 10 litres over 100 km. Had that reading been
  // dropped, the distance would be longer and the figure smaller.
  EXPECT_EQ(page[0].ConsumptionPer100Km, "10.00 L/100km");
  EXPECT_FALSE(page[1].ConsumptionPer100Km);
  EXPECT_FALSE(page[2].ConsumptionPer100Km);
  EXPECT_FALSE(page[3].ConsumptionPer100Km);
  EXPECT_FALSE(page[4].ConsumptionPer100Km);
}

TEST(CalculateConsumption, RoundsTheExactBinaryValueHalfToEven) {
  // 0.125 and 0.375 are exact binary values: ties go to the even hundredth.
  std::vector<LogWithVehicle> page{
      Entry(1, "tankung", 300, "2024-01-03", 0.375),
      Entry(1, "tankung", 200, "2024-01-02", 0.125),
      Entry(1, "notiz", 100, "2024-01-01"),
  };
  calculateConsumption(page);
  // Both distances are 100, so the quotient equals the quantity. Rounding halves up would turn
  // 0.125 into 0.13, and rounding them down would turn 0.375 into 0.37, so the two checks together
  // pin half to even.
  EXPECT_EQ(page[1].ConsumptionPer100Km, "0.12 L/100km");
  EXPECT_EQ(page[0].ConsumptionPer100Km, "0.38 L/100km");
}

// Adapts plain strings to the pointer form that ExchangeOrder takes. The pointers refer to the
// elements of texts, which outlive the call; the result holds indexes into texts, earliest time
// first.
std::vector<size_t> OrderOf(const std::vector<std::string>& texts) {
  std::vector<const std::string*> pointers;
  for (const auto& t : texts) pointers.push_back(&t);
  return ExchangeOrder(pointers);
}

// A stable sort would return 2, 0, 1 for the first case. The exchange instead swaps X with Z in
// its first pass, which leaves X behind Y: 0, 1, 2 becomes 2, 1, 0. Ties therefore depend on where
// the earlier texts stood.
TEST(ExchangeOrder, EqualTimesFollowTheExchangeProcedure) {
  // X and Y share the later time, Z is earlier.
  EXPECT_EQ(OrderOf({"2024-05-02", "2024-05-02", "2024-05-01"}),
            (std::vector<size_t>{2, 1, 0}));  // X, Y, Z walks Z, Y, X
  EXPECT_EQ(OrderOf({"2024-05-02", "2024-05-01", "2024-05-02"}),
            (std::vector<size_t>{1, 0, 2}));                             // X, Z, Y walks Z, X, Y
  EXPECT_EQ(OrderOf({"b", "ab", "a"}), (std::vector<size_t>{2, 1, 0}));  // prefix sorts first
}

// The exchange procedure as written: the oracle for the order that ExchangeOrder derives.
std::vector<size_t> LiteralExchangeOrder(const std::vector<std::string>& texts) {
  std::vector<size_t> order(texts.size());
  for (size_t k = 0; k < texts.size(); ++k) order[k] = k;
  for (size_t i = 0; i < order.size(); ++i) {
    for (size_t j = i + 1; j < order.size(); ++j) {
      // The comparison must stay strict. With equal texts swapped as well, ties would come out in
      // another order and the oracle would no longer describe the same procedure.
      if (texts[order[i]] > texts[order[j]]) std::swap(order[i], order[j]);
    }
  }
  return order;
}

TEST(ExchangeOrder, MatchesTheLiteralProcedureOnRandomPages) {
  // Few distinct texts make ties dense. The pool holds texts that are beginnings of others
  // and bytes above 0x7f, which sort after every ASCII byte.
  const std::vector<std::string> pool{"2024-05-01",
                                      "2024-05-01T10:00:00Z",
                                      "2024-05-02",
                                      "2024-05-01 9",
                                      "0001-01-01T00:00:00Z",
                                      "\xc3\xa4",
                                      "",
                                      "2024-05-01T10:00:00"};
  // The fixed seed repeats the same rounds on each run of a given build, so a reported round
  // number can be reproduced.
  std::mt19937 random(42);
  for (int round = 0; round < 5000; ++round) {
    std::vector<std::string> classes = pool;
    std::shuffle(classes.begin(), classes.end(), random);
    // Keeps one to six of the eight shuffled texts. With a single text the whole page is one tie.
    classes.resize(1 + random() % 6);
    // Mostly small pages; now and then a longer one, for longer runs and larger gaps.
    size_t n = round % 100 == 99 ? 200 + random() % 200 : random() % 40;
    std::vector<std::string> texts;
    // n can be 0, so empty pages are compared too.
    for (size_t k = 0; k < n; ++k) texts.push_back(classes[random() % classes.size()]);
    ASSERT_EQ(OrderOf(texts), LiteralExchangeOrder(texts)) << "round " << round;
  }
}

class GetConsumptionTest : public ModelFixture {
 protected:
  // Returns the id that CreateVehicle writes into v. The check is EXPECT because a fatal gtest
  // assertion cannot be used in a function that returns a value. Passing nullopt leaves the
  // vehicle without a fuel, while 0 is a real fuel id.
  int64_t AddVehicle(std::optional<int64_t> fuel) {
    Vehicle v;
    v.Name = "Van";
    v.FuelID = fuel;
    EXPECT_TRUE(CreateVehicle(pool(), v).ok());
    return v.ID;
  }
  void Refuel(int64_t vehicle, double odometer, double quantity, std::string datetime) {
    Log l;
    l.VehicleID = vehicle;
    l.LogType = "tankung";
    l.Odometer = odometer;
    l.Quantity = quantity;
    l.Datetime = std::move(datetime);
    ASSERT_TRUE(CreateLog(pool(), l).ok());
  }
};

// The refuels are stored out of time order, so the first one has to be found by date. From 10000
// to 11000 the vehicle used 35 + 40 = 75 litres; the 50 litres of January were filled before the
// measured distance began.
TEST_F(GetConsumptionTest, LeavesTheFirstRefuelOutOfTheFuelTotal) {
  int64_t id = AddVehicle(0);
  Refuel(id, 10500, 35, "2024-02-01");
  Refuel(id, 10000, 50, "2024-01-01");
  Refuel(id, 11000, 40, "2024-03-01");
  auto result = GetConsumption(pool(), id, {});
  ASSERT_TRUE(result.ok()) << result.error().message;
  EXPECT_EQ(result->TotalDistance, 1000);
  EXPECT_EQ(result->TotalFuel, 75);
  EXPECT_EQ(result->AverageConsumption, 7.5);
  EXPECT_EQ(result->FuelName, "Diesel");
  EXPECT_EQ(result->ConsumptionUnit, "L/100km");
}

TEST_F(GetConsumptionTest, TakesTheQuotientUnrounded) {
  int64_t id = AddVehicle(4);
  Refuel(id, 10000, 20, "2024-01-01");
  Refuel(id, 10500, 36, "2024-02-01");
  auto result = GetConsumption(pool(), id, {});
  ASSERT_TRUE(result.ok());
  // EXPECT_EQ compares doubles exactly, which pins the order of operations. 36 / 500 * 100 ends
  // just below 7.2, whereas 36 * 100 / 500 would give 7.2 itself.
  EXPECT_EQ(result->AverageConsumption, 7.199999999999999);
  EXPECT_EQ(result->ConsumptionUnit, "kWh/100km");
}

TEST_F(GetConsumptionTest, FewerThanTwoRefuelsGiveZeroAndEqualReadingsGiveNoAverage) {
  int64_t id = AddVehicle(std::nullopt);
  auto none = GetConsumption(pool(), id, {});
  ASSERT_TRUE(none.ok());
  // With no refuels the average is present and zero. The later check with two refuels at the same
  // reading expects it to be absent, so callers must keep the two outcomes apart.
  EXPECT_EQ(none->AverageConsumption, 0.0);
  EXPECT_FALSE(none->FuelName);
  EXPECT_EQ(none->ConsumptionUnit, "L/100km");

  Refuel(id, 500, 10, "2024-01-01");
  Refuel(id, 500, 12, "2024-01-02");
  auto same = GetConsumption(pool(), id, {});
  ASSERT_TRUE(same.ok());
  EXPECT_EQ(same->TotalDistance, 0);
  EXPECT_FALSE(same->AverageConsumption);
}

// Within the bounds the API accepts (1e12), a vanishing distance still overflows the
// quotient: both figures are then absent instead of infinite.
TEST_F(GetConsumptionTest, AnOverflowingFigureIsAbsent) {
  int64_t id = AddVehicle(0);
  Refuel(id, 1e-300, 1e12, "2024-01-01");
  // The distance is 1e-300 and the fuel 1e12, so the quotient is about 1e312 before scaling,
  // beyond the largest double of about 1.8e308.
  Refuel(id, 2e-300, 1e12, "2024-01-02");
  auto result = GetConsumption(pool(), id, {});
  ASSERT_TRUE(result.ok());
  EXPECT_GT(result->TotalDistance, 0);
  EXPECT_FALSE(result->AverageConsumption);

  // The same two refuels go through the page calculation, which has to drop the figure as well.
  std::vector<LogWithVehicle> page{
      Entry(id, "tankung", 2e-300, "2024-01-02", 1e12),
      Entry(id, "tankung", 1e-300, "2024-01-01", 1e12),
  };
  calculateConsumption(page);
  EXPECT_FALSE(page[0].ConsumptionPer100Km);
}

TEST_F(GetConsumptionTest, PeriodBoundsCompareTheStoredText) {
  int64_t id = AddVehicle(0);
  Refuel(id, 100, 10, "2024-01-01");
  Refuel(id, 200, 10, "2024-02-01");
  Refuel(id, 300, 20, "2024-03-01");
  // The bound includes its own day: the refuels at 200 and 300 remain, 100 km apart. If it were
  // exclusive, a single refuel would be left and there would be no distance.
  auto from = GetConsumption(pool(), id, {.from = "2024-02-01"});
  ASSERT_TRUE(from.ok());
  EXPECT_EQ(from->TotalDistance, 100);
  EXPECT_EQ(from->PeriodFrom, "2024-02-01");
  EXPECT_FALSE(from->PeriodTo);
  // The upper bound is inclusive too, leaving 100 and 200. The refuel at 100 now opens the period,
  // so its 10 litres drop out and the other 10 are the total.
  auto to = GetConsumption(pool(), id, {.to = "2024-02-01"});
  ASSERT_TRUE(to.ok());
  EXPECT_EQ(to->TotalDistance, 100);
  EXPECT_EQ(to->TotalFuel, 10);
}

// An unknown vehicle is an error, unlike a known vehicle without refuels, which succeeds with a
// zero average.
TEST_F(GetConsumptionTest, MissingVehicleIsTheNoRowFailure) {
  auto result = GetConsumption(pool(), 999, {});
  ASSERT_FALSE(result.ok());
  EXPECT_TRUE(base::IsNoRows(result.error()));
  EXPECT_EQ(result.error().message, "sql: no rows in result set");
}

}  // namespace
}  // namespace model
