/*
 * Runs the vehicle and fuel queries against a real SQLite store that the base fixture creates
 * afresh for each test. Vehicles go in through CreateVehicle and come back through the paged list
 * or the lookup by id. Where a test needs a row that the foreign key would refuse, it changes the
 * file over a separate connection. The last test shares the pool between two threads to check that
 * one listing is consistent in itself.
 */
#include "model/vehicle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "model/fuel.h"
#include "model_fixture.h"

namespace model {
namespace {

class VehicleQueries : public ModelFixture {
 protected:
  int64_t Add(std::string name, std::optional<int64_t> fuel, std::optional<std::string> maker = {},
              std::optional<int64_t> year = {}, std::optional<std::string> plate = {}) {
    Vehicle v;
    v.Name = std::move(name);
    v.FuelID = fuel;
    v.Manufacturer = std::move(maker);
    v.Year = year;
    v.LicensePlate = std::move(plate);
    auto created = CreateVehicle(pool(), v);
    EXPECT_TRUE(created.ok()) << created.error().message;
    // CreateVehicle writes the new row's id into v, which is how callers can look the vehicle up
    // again.
    return v.ID;
  }
  // Reduces a page to its names in page order; total, when given, receives the count of all
  // matches rather than the page's size.
  std::vector<std::string> Names(const VehicleFilters& filters, int64_t limit = 50,
                                 int64_t offset = 0, int64_t* total = nullptr) {
    auto page = GetVehicles(pool(), filters, limit, offset);
    EXPECT_TRUE(page.ok()) << page.error().message;
    std::vector<std::string> names;
    for (const auto& e : page->entries) names.push_back(e.Name);
    if (total) *total = page->total;
    return names;
  }
};

TEST_F(VehicleQueries, FuelsAreTheSeededCatalogueInIdOrder) {
  auto fuels = GetFuels(pool());
  ASSERT_TRUE(fuels.ok());
  ASSERT_EQ(fuels->size(), 5u);
  // Zero is a real fuel id, so a missing fuel has to be told apart by an empty optional and not by
  // 0.
  EXPECT_EQ((*fuels)[0].ID, 0);
  EXPECT_EQ((*fuels)[0].Name, "Diesel");
  EXPECT_EQ((*fuels)[4].Unit, "kWh");
}

TEST_F(VehicleQueries, FiltersCombineInFixedOrderWithBoundValues) {
  Add("Old Van", 0, "Ford", 2020, "AB-123");
  Add("abc", 1, "VW", 2018);
  Add("Car'; DROP TABLE vehicles; --", 2, "100% Motors");

  // Name and manufacturer match any part of the text regardless of case, while the plate must
  // match exactly, case included.
  EXPECT_EQ(Names({.name = "VAN"}), std::vector<std::string>{"Old Van"});
  EXPECT_EQ(Names({.name = "a_c"}), std::vector<std::string>{"abc"});  // "_" is a wildcard
  EXPECT_EQ(Names({.license_plate = "ab-123"}), std::vector<std::string>{});
  EXPECT_EQ(Names({.license_plate = "AB-123"}), std::vector<std::string>{"Old Van"});
  EXPECT_EQ(Names({.year = 2020}), std::vector<std::string>{"Old Van"});
  EXPECT_EQ(Names({.fuel_id = 7}), std::vector<std::string>{});
  EXPECT_EQ(Names({.fuel_id = 1, .manufacturer = "v"}), std::vector<std::string>{"abc"});
  // The quote is matched as plain text because the value is bound, never spliced into the SQL.
  EXPECT_EQ(Names({.name = "'; DROP"}), std::vector<std::string>{"Car'; DROP TABLE vehicles; --"});
  EXPECT_EQ(Names({.manufacturer = "100%"}).size(), 1u);
  EXPECT_EQ(Names({.model = "a"}), std::vector<std::string>{});  // no vehicle has a model
}

TEST_F(VehicleQueries, PagingKeepsTheTotalOfAllMatches) {
  for (char c : std::string("01234")) Add(std::string{'V', c}, 0);
  int64_t total = 0;
  // Skips V0 and takes two. An offset past the last match gives an empty page but still the full
  // total.
  EXPECT_EQ(Names({}, 2, 1, &total), (std::vector<std::string>{"V1", "V2"}));
  EXPECT_EQ(total, 5);
  EXPECT_EQ(Names({}, 50, 10, &total), std::vector<std::string>{});
  EXPECT_EQ(total, 5);
}

TEST_F(VehicleQueries, ListEntryKeepsOwnFuelIdWhenTheFuelRowIsMissing) {
  Add("Ghost", 0);
  Sql("PRAGMA foreign_keys = OFF; UPDATE vehicles SET fuel_id = 77");
  auto page = GetVehicles(pool(), {}, 50, 0);
  ASSERT_TRUE(page.ok());
  ASSERT_EQ(page->entries.size(), 1u);
  EXPECT_EQ(page->entries[0].FuelID, 77);
  EXPECT_FALSE(page->entries[0].FuelName);
}

TEST_F(VehicleQueries, DetailAttachesFuelZeroAndToleratesAMissingFuelRow) {
  int64_t id = Add("Van", 0);
  auto found = GetVehicleByID(pool(), id);
  ASSERT_TRUE(found.ok());
  // Two layers: the outer result says whether the query worked, the inner optional whether the
  // vehicle exists.
  ASSERT_TRUE(found->has_value());
  const VehicleDetail& detail = **found;
  ASSERT_TRUE(detail.fuel);
  EXPECT_EQ(detail.fuel->Name, "Diesel");
  EXPECT_EQ(detail.vehicle.FuelID, 0);
  EXPECT_FALSE(detail.vehicle.CreatedAt.empty());
  EXPECT_EQ(detail.vehicle.CreatedAt.back(), 'Z');

  Sql("PRAGMA foreign_keys = OFF; UPDATE vehicles SET fuel_id = 99");
  auto orphan = GetVehicleByID(pool(), id);
  ASSERT_TRUE(orphan.ok());
  EXPECT_FALSE((*orphan)->fuel);
  EXPECT_EQ((*orphan)->vehicle.FuelID, 99);
}

TEST_F(VehicleQueries, MissingVehicleIsAbsentNotAFailure) {
  auto found = GetVehicleByID(pool(), 12345);
  ASSERT_TRUE(found.ok());
  EXPECT_FALSE(found->has_value());
}

TEST_F(VehicleQueries, PurchaseDateReadsBackByTheDateRule) {
  Vehicle v;
  v.Name = "Dated";
  v.FuelID = 1;
  v.PurchaseDate = "2020-05-01";
  ASSERT_TRUE(CreateVehicle(pool(), v).ok());
  EXPECT_EQ(v.PurchaseDate, "2020-05-01");  // the creation record keeps what was given
  // Creation fills in the id but not the stored creation time; that appears only when the vehicle
  // is read back.
  EXPECT_TRUE(v.CreatedAt.empty());
  auto found = GetVehicleByID(pool(), v.ID);
  ASSERT_TRUE(found.ok());
  EXPECT_EQ((*found)->vehicle.PurchaseDate, "2020-05-01T00:00:00Z");
}

TEST_F(VehicleQueries, UnknownFuelIsRefusedByTheForeignKey) {
  Vehicle v;
  v.Name = "Nowhere";
  v.FuelID = 42;
  auto created = CreateVehicle(pool(), v);
  ASSERT_FALSE(created.ok());
  EXPECT_EQ(created.error().message, "FOREIGN KEY constraint failed");
  EXPECT_EQ(Names({}).size(), 0u);
}

// A writer adds vehicles while a reader lists them all: the total is always the number of
// vehicles on the page.
TEST_F(VehicleQueries, ListingAgreesWithItselfWhileAWriterAdds) {
  // Below the page limit of 1000, so a listing holds every vehicle and its size can be compared
  // with the total. If the count and the rows saw different states of the table, an insert between
  // them would make the two differ.
  constexpr int kVehicles = 100;
  std::atomic<bool> writing{true};
  std::thread writer([&] {
    for (int i = 0; i < kVehicles; ++i) Add("Van " + std::to_string(i), 0);
    writing = false;
  });
  int listings = 0;
  int disagreements = 0;
  while (writing) {
    auto page = GetVehicles(pool(), {}, 1000, 0);
    if (!page.ok()) {
      ADD_FAILURE() << page.error().message;
      // Leaves the loop rather than the test: the writer must still be joined, since destroying a
      // joinable std::thread ends the process.
      break;
    }
    ++listings;
    if (page->total != static_cast<int64_t>(page->entries.size())) ++disagreements;
  }
  writer.join();
  EXPECT_GT(listings, 0);
  EXPECT_EQ(disagreements, 0);
}

}  // namespace
}  // namespace model
