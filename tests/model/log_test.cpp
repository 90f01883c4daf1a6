/*
 * Checks how log entries are stored, changed, deleted and listed, and how they move the odometer
 * reading of their vehicle. LogQueries creates one vehicle before each test; Make builds an entry
 * for it in memory, CreateLog stores it, and List and Stored read the result back. Some tests use
 * direct SQL to put rows into states needed for a case, such as a fuel id with no matching fuel.
 * The last test lists while another thread writes, to show that a listing is taken from a single
 * state of the data.
 */
#include "model/log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "model/vehicle.h"
#include "model_fixture.h"

namespace model {
namespace {

class LogQueries : public ModelFixture {
 protected:
  // The base SetUp runs before pool() is first used. A fatal failure here makes gtest skip the
  // test body, so no test runs without its vehicle.
  void SetUp() override {
    ModelFixture::SetUp();
    Vehicle v;
    v.Name = "Van";
    v.FuelID = 0;
    ASSERT_TRUE(CreateVehicle(pool(), v).ok());
    vehicle_ = v.ID;
  }
  // Stores nothing: the entry has no id until CreateLog fills it in, and fuel and unit are left
  // for the test to set.
  Log Make(std::string type, double odometer, std::string datetime, double cost = 0) {
    Log l;
    l.VehicleID = vehicle_;
    l.LogType = std::move(type);
    l.Odometer = odometer;
    l.Datetime = std::move(datetime);
    l.Cost = cost;
    l.Note = "";
    return l;
  }
  // Reports a failed query but returns an empty page, so the calling test goes on. Tests that
  // expect an error call GetLogs directly.
  LogPage List(const LogFilters& filters, int64_t limit = 50, int64_t offset = 0) {
    auto page = GetLogs(pool(), filters, limit, offset);
    EXPECT_TRUE(page.ok()) << page.error().message;
    return page.ok() ? std::move(page).value() : LogPage{};
  }
  // Reads the vehicle afresh on each call, so it shows what the latest write stored. It
  // dereferences the result unchecked and needs the vehicle to exist.
  VehicleDetail Stored() { return *GetVehicleByID(pool(), vehicle_).value(); }

  int64_t vehicle_ = 0;
};

TEST_F(LogQueries, CreationReplacesTheUnitAndRaisesTheOdometerOnlyUpward) {
  Log l = Make("tankung", 1200, "2024-05-01 10:00:00");
  l.FuelID = 4;
  l.Unit = "L";
  ASSERT_TRUE(CreateLog(pool(), l).ok());
  EXPECT_GT(l.ID, 0);
  // The unit comes from fuel 4 and replaces the "L" given by the caller. CreateLog writes it back
  // into l along with the id, but leaves CreatedAt empty.
  EXPECT_EQ(l.Unit, "kWh");
  EXPECT_TRUE(l.CreatedAt.empty());
  EXPECT_EQ(Stored().vehicle.CurrentOdometer, 1200);

  // A date far in the past makes a later write to the vehicle visible. The next entry has the same
  // reading, 1200, which is not a raise, so the old date has to survive.
  Sql("UPDATE vehicles SET updated_at = '2000-01-01 00:00:00'");
  Log lower = Make("wartung", 1200, "2024-05-02");
  ASSERT_TRUE(CreateLog(pool(), lower).ok());
  EXPECT_EQ(Stored().vehicle.CurrentOdometer, 1200);
  EXPECT_EQ(Stored().vehicle.UpdatedAt, "2000-01-01T00:00:00Z");  // untouched
}

// A vehicle stored without a hand reading (by an older build) whose reading stands above
// its entries: the first entry to reach it pins that reading, later ones leave the pin
// alone, and removing the entries brings the reading back to it. A second entry on the
// same vehicle, moved to another vehicle and back, takes each reading along.
TEST_F(LogQueries, EntriesKeepTheHandReadingPinnedByTheFirstThatReachedIt) {
  Log low = Make("tankung", 100, "2024-05-01 10:00:00");
  ASSERT_TRUE(CreateLog(pool(), low).ok());
  // Leaves a vehicle that reads 5000 while its one entry says 100, with no row recording where the
  // 5000 came from.
  Sql("DELETE FROM vehicle_readings; UPDATE vehicles SET current_odometer = 5000");

  Log first = Make("tankung", 6000, "2024-05-02 10:00:00");
  ASSERT_TRUE(CreateLog(pool(), first).ok());
  Log second = Make("tankung", 7000, "2024-05-03 10:00:00");
  ASSERT_TRUE(CreateLog(pool(), second).ok());
  EXPECT_EQ(Stored().vehicle.CurrentOdometer, 7000);

  Vehicle other;
  other.Name = "Car";
  other.FuelID = 0;
  ASSERT_TRUE(CreateVehicle(pool(), other).ok());
  second.VehicleID = other.ID;
  // Moving the entry takes its 7000 along: this vehicle falls back to 6000, its next highest
  // entry, and the other one rises from 0 to 7000.
  ASSERT_TRUE(UpdateLog(pool(), second.ID, second, std::nullopt).ok());
  EXPECT_EQ(Stored().vehicle.CurrentOdometer, 6000);
  EXPECT_EQ(GetVehicleByID(pool(), other.ID).value()->vehicle.CurrentOdometer, 7000);
  // Lowering the entry lowers the vehicle as well, because the 7000 came from this entry.
  second.Odometer = 6500;
  ASSERT_TRUE(UpdateLog(pool(), second.ID, second, std::nullopt).ok());
  EXPECT_EQ(GetVehicleByID(pool(), other.ID).value()->vehicle.CurrentOdometer, 6500);

  ASSERT_TRUE(DeleteLog(pool(), first.ID, std::nullopt).ok());
  // The remaining entry reads 100, so a plain maximum over the entries would give 100. The pinned
  // 5000 is what holds the reading up.
  EXPECT_EQ(Stored().vehicle.CurrentOdometer, 5000);
}

struct FailureCase {
  std::string name;
  std::optional<int64_t> fuel;
  // Added to the id of the fixture's vehicle. 0 keeps it valid, and 1000 points to a vehicle that
  // was not created.
  int64_t vehicle_offset;
  std::string want_prefix;
  // Whether IsNoRows must still recognise the error after context has been put in front of its
  // message.
  bool no_rows;
};
// Uses WithParamInterface because LogQueries is already a gtest fixture; TestWithParam would bring
// in a second testing::Test base.
class CreateLogFailure : public LogQueries, public testing::WithParamInterface<FailureCase> {};
TEST_P(CreateLogFailure, StoresNothingAndKeepsTheCause) {
  // The high reading would show on the vehicle if the odometer were raised despite the failure.
  Log l = Make("tankung", 99999, "2024-05-01");
  l.FuelID = GetParam().fuel;
  l.VehicleID += GetParam().vehicle_offset;
  auto created = CreateLog(pool(), l);
  ASSERT_FALSE(created.ok());
  // rfind with position 0 can match only at the start, so this is a prefix test that allows
  // further text after it.
  EXPECT_EQ(created.error().message.rfind(GetParam().want_prefix, 0), 0u)
      << created.error().message;
  EXPECT_EQ(base::IsNoRows(created.error()), GetParam().no_rows);
  EXPECT_EQ(List({}).total, 0);
  EXPECT_EQ(Stored().vehicle.CurrentOdometer, 0);
}
INSTANTIATE_TEST_SUITE_P(
    Cases, CreateLogFailure,
    testing::Values(FailureCase{"UnknownFuel", 17, 0, "get fuel unit: sql: no rows in result set",
                                true},
                    FailureCase{"UnknownVehicle", std::nullopt, 1000,
                                "insert log: FOREIGN KEY constraint failed", false}),
    [](const auto& info) { return info.param.name; });

TEST_F(LogQueries, ListingFiltersCountsAndSumsOverAllMatches) {
  for (auto [type, cost] : std::vector<std::pair<std::string, double>>{{"tankung", 50},
                                                                       {"tankung", 25.5},
                                                                       {"wartung", 100},
                                                                       {"reparatur", 7},
                                                                       {"notiz", 0},
                                                                       {"fuel", 1000}}) {
    Log l = Make(type, 0, "2024-05-01", cost);
    ASSERT_TRUE(CreateLog(pool(), l).ok());
  }
  // Asks for two of six entries. Total and sums still cover the six: the two refuels add up to
  // 75.5 though neither is on the page. The 1000 of type "fuel" appears in none of the four sums.
  LogPage all = List({}, 2, 0);
  EXPECT_EQ(all.total, 6);
  ASSERT_EQ(all.entries.size(), 2u);
  EXPECT_EQ(all.entries[0].log.LogType, "fuel");  // newest first
  EXPECT_EQ(all.summary.Tankung, 75.5);
  EXPECT_EQ(all.summary.Wartung, 100);
  EXPECT_EQ(all.summary.Reparatur, 7);
  EXPECT_EQ(all.summary.Notiz, 0);

  LogPage refuels = List({.vehicle_id = vehicle_, .log_type = "tankung"});
  EXPECT_EQ(refuels.total, 2);
  EXPECT_EQ(refuels.summary.Wartung, 0);
  EXPECT_EQ(List({.vehicle_id = vehicle_ + 1}).total, 0);
  // The quotes are compared as part of the value. If the text were taken as query syntax, the
  // condition would match each entry.
  EXPECT_EQ(List({.log_type = "x' OR '1'='1"}).total, 0);

  // An offset past the end is not an error, and the total is still reported.
  LogPage beyond = List({}, 50, 100);
  EXPECT_TRUE(beyond.entries.empty());
  EXPECT_EQ(beyond.total, 6);
}

TEST_F(LogQueries, DateBoundsCompareTheRawStoredText) {
  Log l = Make("notiz", 0, "2024-05-01T10:00");
  ASSERT_TRUE(CreateLog(pool(), l).ok());
  EXPECT_EQ(List({.date_to = "2024-05-01"}).total, 0);  // the longer text sorts after
  EXPECT_EQ(List({.date_from = "2024-05-01"}).total, 1);
  EXPECT_EQ(List({.date_to = "2024"}).total, 0);  // a number sorts before every text
  EXPECT_EQ(List({.date_from = "2024"}).total, 1);
}

// The stored texts are converted when listed: a date with a space becomes the T and Z form, a
// string of digits is read as Unix seconds, and a form that is not recognised becomes year 1. The
// page has the last created entry first; sorting by date would have put the first one on top.
TEST_F(LogQueries, ListedEntriesReadStoredFormsByTheDateRule) {
  Log text = Make("notiz", 0, "2024-05-01 10:00:00");
  Log digits = Make("notiz", 0, "1714550400");
  Log odd = Make("notiz", 0, "01.05.2024");
  for (Log* l : {&text, &digits, &odd}) ASSERT_TRUE(CreateLog(pool(), *l).ok());
  LogPage page = List({});
  ASSERT_EQ(page.entries.size(), 3u);
  EXPECT_EQ(page.entries[2].log.Datetime, "2024-05-01T10:00:00Z");
  EXPECT_EQ(page.entries[1].log.Datetime, "2024-05-01T08:00:00Z");
  EXPECT_EQ(page.entries[0].log.Datetime, "0001-01-01T00:00:00Z");
  EXPECT_EQ(page.entries[0].log.CreatedAt.back(), 'Z');
}

TEST_F(LogQueries, FuelComesFromTheJoinIncludingFuelZero) {
  Log with_fuel = Make("tankung", 0, "2024-05-01");
  with_fuel.FuelID = 0;
  ASSERT_TRUE(CreateLog(pool(), with_fuel).ok());
  Log orphan = Make("tankung", 0, "2024-05-02");
  orphan.FuelID = 1;
  ASSERT_TRUE(CreateLog(pool(), orphan).ok());
  Sql("PRAGMA foreign_keys = OFF; UPDATE logs SET fuel_id = 55 WHERE id = " +
      std::to_string(orphan.ID));

  LogPage page = List({});
  ASSERT_EQ(page.entries.size(), 2u);
  // The column holds 55, yet the listing shows no fuel id, because the id is taken from the joined
  // fuel row.
  EXPECT_FALSE(page.entries[0].log.FuelID);
  EXPECT_FALSE(page.entries[0].fuel);
  // Fuel 0 exists and must not be mistaken for a missing fuel.
  EXPECT_EQ(page.entries[1].log.FuelID, 0);
  ASSERT_TRUE(page.entries[1].fuel);
  EXPECT_EQ(page.entries[1].fuel->Name, "Diesel");
}

// One unreadable row fails the whole listing instead of being skipped or read as 0.
TEST_F(LogQueries, NullReadingFailsTheListingWithTheColumnNamed) {
  Log l = Make("notiz", 0, "2024-05-01");
  ASSERT_TRUE(CreateLog(pool(), l).ok());
  Sql("UPDATE logs SET odometer = NULL");
  auto page = GetLogs(pool(), {}, 50, 0);
  ASSERT_FALSE(page.ok());
  EXPECT_NE(page.error().message.find("odometer"), std::string::npos) << page.error().message;
}

TEST_F(LogQueries, EntryOfAMissingVehicleIsCountedButNotListed) {
  Log l = Make("wartung", 0, "2024-05-01", 10);
  ASSERT_TRUE(CreateLog(pool(), l).ok());
  Sql("PRAGMA foreign_keys = OFF; UPDATE logs SET vehicle_id = 4242");
  LogPage page = List({});
  // The count and the cost sum still include the entry, so total can exceed the number of entries
  // that can be listed.
  EXPECT_EQ(page.total, 1);
  EXPECT_EQ(page.summary.Wartung, 10);
  EXPECT_TRUE(page.entries.empty());
}

// A writer adds entries as fast as it can while a reader lists: every listing's total,
// page and summary describe the same entries. Entry ids are dense from 1 and every entry
// costs 2, so the newest listed id is the total and the refuelling sum twice that.
TEST_F(LogQueries, ListingAgreesWithItselfWhileAWriterAdds) {
  constexpr int kEntries = 100;
  // Atomic because the writer thread clears it while the test thread polls it.
  std::atomic<bool> writing{true};
  std::thread writer([&] {
    for (int i = 0; i < kEntries; ++i) {
      Log l = Make("tankung", 1000 + i, "2024-05-01 10:00:00", 2);
      // Not fatal on purpose: an ASSERT would return from the lambda before the flag is cleared,
      // and the reading loop would never end.
      EXPECT_TRUE(CreateLog(pool(), l).ok());
    }
    writing = false;
  });
  int listings = 0;
  // Mismatches are collected instead of asserted in the loop. Leaving the test early would destroy
  // a thread that has not been joined, which ends the program.
  std::vector<std::string> disagreements;
  while (writing) {
    LogPage page = List({}, 5);
    ++listings;
    const int64_t newest = page.entries.empty() ? 0 : page.entries.front().log.ID;
    const auto shown = static_cast<int64_t>(page.entries.size());
    // With 3 entries stored, a consistent listing has newest id 3, shows 3 and sums to 6; with 40
    // it has id 40, shows 5 and sums to 80. Parts read at different moments would break one of
    // these relations.
    if (newest != page.total || shown != std::min<int64_t>(5, page.total) ||
        page.summary.Tankung != 2.0 * static_cast<double>(page.total)) {
      disagreements.push_back("total " + std::to_string(page.total) + ", newest id " +
                              std::to_string(newest) + ", shown " + std::to_string(shown) +
                              ", sum " + std::to_string(page.summary.Tankung));
    }
  }
  writer.join();
  // Guards against an empty pass, in which the writer finished before a single listing was taken.
  EXPECT_GT(listings, 0);
  EXPECT_EQ(disagreements, std::vector<std::string>{});
  EXPECT_EQ(List({}).total, kEntries);
}

}  // namespace
}  // namespace model
