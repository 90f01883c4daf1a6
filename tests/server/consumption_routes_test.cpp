// The refuel markers, the listing by entry time and the statistics routes through the
// real binary.
#include <gtest/gtest.h>

#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "server/http_client.h"
#include "server/server_process.h"

namespace e2e {
namespace {

// Sends requests to the server over HTTP and checks its replies, mostly byte for byte, for refuel
// markers, the order of log listings and the consumption statistics. The fixture's helpers post a
// vehicle and its entries, and a test then reads them back through the listing, statistics or
// summary routes. The state lives in the server, and expectations count ids from 1 in creation
// order, so the order of the helper calls decides which entry an id names. AddVan has to run
// before Refuel, which writes to vehicle 1.
class ConsumptionRoutes : public ServerTest {
 protected:
  void AddVan() {
    ASSERT_EQ(Call("POST", "/api/vehicles", R"({"name":"Van","fuel_id":0})").status, 201);
  }
  // A refuel of vehicle 1; `marks` is more members, e.g. R"(,"full_tank":"false")".
  void Refuel(const std::string& datetime, int odometer, double litres, double cost,
              const std::string& marks = "") {
    // std::to_string writes a double with six decimals, so 40 litres go out as "40.000000" and
    // come back as 40. The quote closing the cost is added before marks, so a non-empty marks has
    // to begin with its own comma.
    std::string body = R"({"vehicle_id":"1","log_type":"tankung","datetime":")" + datetime +
                       R"(","odometer":")" + std::to_string(odometer) + R"(","quantity":")" +
                       std::to_string(litres) + R"(","cost":")" + std::to_string(cost) + "\"" +
                       marks + "}";
    ASSERT_EQ(Call("POST", "/api/logs", body).status, 201) << body;
  }
  // The issue's worked example: 45 L over 600 km, a missed refuel, then 35 L over 500 km.
  void AddWorkedExample() {
    AddVan();
    Refuel("2024-01-05", 10000, 40, 70);
    Refuel("2024-01-20", 10300, 20, 36, R"(,"full_tank":"false")");
    Refuel("2024-02-03", 10600, 25, 45);
    // This maintenance entry takes id 4, so the refuels have ids 1, 2, 3, 5 and 6. Its cost counts
    // in the totals, but it is no fill.
    ASSERT_EQ(Call("POST", "/api/logs",
                   R"({"vehicle_id":"1","log_type":"wartung","datetime":"2024-02-10",)"
                   R"("odometer":"11000","cost":"150"})")
                  .status,
              201);
    Refuel("2024-02-20", 11500, 30, 51, R"(,"missed_before":"true")");
    Refuel("2024-03-01", 12000, 35, 63);
  }
};

TEST_F(ConsumptionRoutes, MarkersAreStoredAndShownOnlyWhenTheyDifferFromTheDefault) {
  AddVan();
  // Markers go in as the strings "true" and "false" but come back as JSON booleans, placed after
  // created_at.
  Response r = Call("POST", "/api/logs",
                    R"({"vehicle_id":"1","log_type":"tankung","odometer":"100","quantity":"5",)"
                    R"("datetime":"2024-01-01","full_tank":"false","missed_before":"true"})");
  EXPECT_EQ(r.status, 201);
  EXPECT_EQ(r.body, R"({"data":{"id":1,"vehicle_id":1,"log_type":"tankung","odometer":100,)"
                    R"("datetime":"2024-01-01","cost":0,"quantity":5,"note":"","created_at":"",)"
                    R"("full_tank":false,"missed_before":true},"success":true})"
                    "\n");
  // Explicit defaults store nothing and read exactly as an entry without markers.
  Response plain = Call("POST", "/api/logs",
                        R"({"vehicle_id":"1","log_type":"tankung","odometer":"200",)"
                        R"("datetime":"2024-01-02","full_tank":"true","missed_before":null})");
  EXPECT_EQ(plain.body,
            R"({"data":{"id":2,"vehicle_id":1,"log_type":"tankung","odometer":200,)"
            R"("datetime":"2024-01-02","cost":0,"quantity":0,"note":"","created_at":""},)"
            R"("success":true})"
            "\n");
  Response list = Call("GET", "/api/logs");
  // regex_match has to cover the whole body, which lists the newest entry first. Entry 2 must
  // close right after vehicle_name, so a stray marker on it would break the match. The \n in the
  // raw string reaches the regex as an escape and matches the final newline.
  EXPECT_TRUE(std::regex_match(
      list.body,
      std::regex(R"(\{"cost_summary":.*"data":\[\{"id":2,.*"vehicle_name":"Van"\},)"
                 R"(\{"id":1,.*"vehicle_name":"Van","full_tank":false,"missed_before":true\}\],)"
                 R"("success":true,"total":2\}\n)")))
      << list.body;
}

// member holds the name together with its value as raw JSON, so a case can vary the value's type
// as well as its text.
struct BadMarker {
  std::string name;
  std::string member;  // e.g. R"("full_tank":"yes")"
  std::string message;
};
void PrintTo(const BadMarker& c, std::ostream* os) { *os << c.name; }
class RefusedMarker : public ConsumptionRoutes, public testing::WithParamInterface<BadMarker> {};
TEST_P(RefusedMarker, NamesTheMemberAndStoresNothing) {
  AddVan();
  Response r =
      Call("POST", "/api/logs",
           R"({"vehicle_id":"1","log_type":"tankung","odometer":"100",)" + GetParam().member + "}");
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body, "{\"error\":\"" + GetParam().message + "\"}\n");
  EXPECT_NE(Call("GET", "/api/logs").body.find("\"total\":0}"), std::string::npos);
}
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedMarker,
    testing::Values(BadMarker{"OtherText", R"("full_tank":"yes")", "invalid full_tank"},
                    BadMarker{"CapitalTrue", R"("full_tank":"True")", "invalid full_tank"},
                    BadMarker{"Empty", R"("missed_before":"")", "invalid missed_before"},
                    BadMarker{"JsonBoolean", R"("full_tank":false)", "invalid full_tank"},
                    BadMarker{"Number", R"("missed_before":1)", "invalid missed_before"},
                    BadMarker{"List", R"("missed_before":["true"])", "invalid missed_before"}),
    [](const auto& info) { return info.param.name; });

// The ids of a listing's page, in order.
std::vector<std::string> PageIds(const std::string& body) {
  std::vector<std::string> ids;
  // The id has to be followed directly by vehicle_id, so other objects with an id are not picked
  // up. The iterators keep referring to this pattern, so it must outlive the loop.
  static const std::regex kId(R"(\{"id":(\d+),"vehicle_id")");
  for (auto it = std::sregex_iterator(body.begin(), body.end(), kId); it != std::sregex_iterator();
       ++it) {
    ids.push_back((*it)[1]);
  }
  return ids;
}

TEST_F(ConsumptionRoutes, SortByDatetimeOrdersByTimeThenReadingThenId) {
  AddVan();
  Refuel("2024-03-01", 300, 10, 10);  // 1
  Refuel("2024-01-01", 100, 10, 10);  // 2: recorded late
  Refuel("2024-03-01", 250, 10, 10);  // 3: same time, lower reading
  Refuel("2024-03-01", 300, 10, 10);  // 4: same time and reading as 1
  using Ids = std::vector<std::string>;
  // Each key runs downwards. Entries 4, 1 and 3 share the latest time; 3 falls behind with reading
  // 250 against 300, and 4 precedes 1 on id alone. Entry 2 comes last for its January date.
  EXPECT_EQ(PageIds(Call("GET", "/api/logs?sort=datetime").body), (Ids{"4", "1", "3", "2"}));
  // Sorting comes before paging: skipping two of 4, 1, 3, 2 leaves 3 and 2.
  EXPECT_EQ(PageIds(Call("GET", "/api/logs?sort=datetime&limit=2&offset=2").body), (Ids{"3", "2"}));
  // Any other value, and none, keep the creation order byte for byte.
  const std::string by_id = Call("GET", "/api/logs").body;
  EXPECT_EQ(PageIds(by_id), (Ids{"4", "3", "2", "1"}));
  EXPECT_EQ(Call("GET", "/api/logs?sort=DATETIME").body, by_id);
}

TEST_F(ConsumptionRoutes, StatisticsFollowTheFullToFullRule) {
  AddWorkedExample();
  Response r = Call("GET", "/api/vehicles/1/statistics");
  ASSERT_EQ(r.status, 200) << r.body;
  // Entry 3 closes the chain opened by entry 1: 20 + 25 L over 600 km is 7.5, the partial refuel
  // adding its litres without a value of its own. Entry 5 has a missed refuel before it, so it
  // gets no value and starts a new chain; entry 6 then gives 35 L over 500 km, or 7. The average
  // is 80 L over 1100 km, not the mean of 7.5 and 7. Cost per km is 415 / 2000, and February's
  // 1200 km run from January's last reading, 10300, to 11500.
  EXPECT_EQ(
      r.body,
      R"({"data":{"consumption":{"average":7.2727272727272725,"unit":"L/100km","fills":[)"
      R"({"log_id":1,"datetime":"2024-01-05T00:00:00Z","odometer":10000,"quantity":40,)"
      R"("full_tank":true,"missed_before":false,"value":null},)"
      R"({"log_id":2,"datetime":"2024-01-20T00:00:00Z","odometer":10300,"quantity":20,)"
      R"("full_tank":false,"missed_before":false,"value":null},)"
      R"({"log_id":3,"datetime":"2024-02-03T00:00:00Z","odometer":10600,"quantity":25,)"
      R"("full_tank":true,"missed_before":false,"value":7.5},)"
      R"({"log_id":5,"datetime":"2024-02-20T00:00:00Z","odometer":11500,"quantity":30,)"
      R"("full_tank":true,"missed_before":true,"value":null},)"
      R"({"log_id":6,"datetime":"2024-03-01T00:00:00Z","odometer":12000,"quantity":35,)"
      R"("full_tank":true,"missed_before":false,"value":7}]},)"
      R"("distance":2000,"fuel_total":150,"cost_total":415,)"
      R"("cost_by_kind":{"notiz":0,"reparatur":0,"tankung":265,"wartung":150},)"
      R"("cost_per_km":0.2075,"months":[)"
      R"({"month":"2024-01","cost_by_kind":{"notiz":0,"reparatur":0,"tankung":106,"wartung":0},)"
      R"("distance":300},)"
      R"({"month":"2024-02","cost_by_kind":{"notiz":0,"reparatur":0,"tankung":96,"wartung":150},)"
      R"("distance":1200},)"
      R"({"month":"2024-03","cost_by_kind":{"notiz":0,"reparatur":0,"tankung":63,"wartung":0},)"
      R"("distance":500}],"price_per_unit":[)"
      R"({"log_id":1,"datetime":"2024-01-05T00:00:00Z","value":1.75},)"
      R"({"log_id":2,"datetime":"2024-01-20T00:00:00Z","value":1.8},)"
      R"({"log_id":3,"datetime":"2024-02-03T00:00:00Z","value":1.8},)"
      R"({"log_id":5,"datetime":"2024-02-20T00:00:00Z","value":1.7},)"
      R"({"log_id":6,"datetime":"2024-03-01T00:00:00Z","value":1.8}]},"success":true})"
      "\n");

  // A period that starts inside the first chain: the chain still reaches back before it.
  Response period = Call("GET", "/api/vehicles/1/statistics?date_from=2024-02-01&date_to=");
  // Entry 3 is the first fill listed, yet its 7.5 still needs the litres of entry 2 and the
  // reading of entry 1, both from January. The empty date_to sets no upper limit, or the March
  // refuel would drop out of the average.
  EXPECT_NE(period.body.find(R"("consumption":{"average":7.2727272727272725,)"), std::string::npos)
      << period.body;
  EXPECT_NE(period.body.find(R"("fills":[{"log_id":3,)"), std::string::npos) << period.body;
  Response last = Call("GET", "/api/vehicles/1/statistics?date_from=2024-02-10");
  EXPECT_NE(last.body.find(R"("consumption":{"average":7,)"), std::string::npos) << last.body;

  struct Refusal {
    std::string target;
    int status;
    std::string message;
  };
  for (const Refusal& c : {Refusal{"/api/vehicles/abc/statistics", 400, "invalid vehicle ID"},
                           Refusal{"/api/vehicles/99/statistics", 404, "vehicle not found"}}) {
    Response refused = Call("GET", c.target);
    EXPECT_EQ(refused.status, c.status) << c.target;
    EXPECT_EQ(refused.body, "{\"error\":\"" + c.message + "\"}\n") << c.target;
  }
}

TEST_F(ConsumptionRoutes, StatisticsReportAFallingReadingAsInconsistent) {
  AddVan();
  Refuel("2024-01-01", 10000, 40, 0);
  Refuel("2024-01-02", 10500, 30, 0);
  Refuel("2024-01-03", 10400, 20, 0);
  Refuel("2024-01-04", 10900, 35, 0);
  const std::string body = Call("GET", "/api/vehicles/1/statistics").body;
  EXPECT_NE(body.find(R"("log_id":3,"datetime":"2024-01-03T00:00:00Z","odometer":10400,)"
                      R"("quantity":20,"full_tank":true,"missed_before":false,"value":null,)"
                      R"("inconsistent":true})"),
            std::string::npos)
      << body;
  // Entry 2 gives 30 L over 500 km, and entry 4 gives 35 L over 500 km measured from the lower
  // reading 10400, so 65 L over 1000 km make 6.5. Measured from 10500, entry 4 would cover 400 km
  // and the average would be about 7.2.
  EXPECT_NE(body.find(R"("average":6.5,)"), std::string::npos) << body;
  // Only that refuel is marked.
  EXPECT_EQ(body.find(R"("inconsistent":true},{"log_id":4)"), body.find(R"("inconsistent")"))
      << body;
  EXPECT_NE(body.find(R"("cost_per_km":0,)"), std::string::npos) << body;
}

TEST_F(ConsumptionRoutes, SummariesCarryEachCardsFiguresWithTheVehicleListsPaging) {
  AddWorkedExample();
  ASSERT_EQ(
      Call("POST", "/api/vehicles", R"({"name":"Car","fuel_id":4,"plate":"B-X 1","year":2020})")
          .status,
      201);
  ASSERT_EQ(Call("POST", "/api/vehicles", R"({"name":"Bike","fuel_id":1})").status, 201);
  // A note without reading or quantity sets the car's last_entry but leaves its consumption null
  // and its odometer at 0.
  ASSERT_EQ(Call("POST", "/api/logs",
                 R"({"vehicle_id":"2","log_type":"notiz","datetime":"2024-04-01 08:00:00"})")
                .status,
            201);
  Response r = Call("GET", "/api/vehicle-summaries?limit=2");
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.body,
            R"({"data":[{"id":1,"name":"Van","current_odometer":12000,"fuel_unit":"L",)"
            R"("consumption_unit":"L/100km","latest_consumption":7,)"
            R"("average_consumption":7.2727272727272725,"last_entry":"2024-03-01T00:00:00Z"},)"
            R"({"id":2,"name":"Car","license_plate":"B-X 1","year":2020,"current_odometer":0,)"
            R"("fuel_unit":"kWh","consumption_unit":"kWh/100km","latest_consumption":null,)"
            R"("average_consumption":null,"last_entry":"2024-04-01T08:00:00Z"}],)"
            R"("success":true,"total":3})"
            "\n");
  // The filter matches part of a name regardless of case, "bi" finding Bike, and total counts the
  // matches alone.
  Response filtered = Call("GET", "/api/vehicle-summaries?name=bi&offset=0");
  EXPECT_EQ(filtered.body,
            R"({"data":[{"id":3,"name":"Bike","current_odometer":0,"fuel_unit":"L",)"
            R"("consumption_unit":"L/100km","latest_consumption":null,)"
            R"("average_consumption":null,"last_entry":null}],"success":true,"total":1})"
            "\n");
  // An offset past the end gives an empty page, while total still counts the three vehicles.
  EXPECT_EQ(Call("GET", "/api/vehicle-summaries?offset=5").body,
            "{\"data\":[],\"success\":true,\"total\":3}\n");
}

}  // namespace
}  // namespace e2e
