// The refuel markers, the listing by entry time and the statistics routes through the
// real binary.
#include <gtest/gtest.h>

#include <ostream>
#include <regex>
#include <string>

#include "server/http_client.h"
#include "server/server_process.h"

namespace e2e {
namespace {

class ConsumptionRoutes : public ServerTest {
 protected:
  Response Call(std::string_view method, std::string_view target, std::string_view body = "") {
    std::string raw(RequestText(method, target,
                                "Content-Type: application/json\r\nContent-Length: " +
                                    std::to_string(body.size()) + "\r\n"));
    raw.append(body);
    std::optional<Response> reply = RoundTrip(port_, raw);
    EXPECT_TRUE(reply) << method << " " << target;
    return reply.value_or(Response{});
  }
  void AddVan() {
    ASSERT_EQ(Call("POST", "/api/vehicles", R"({"name":"Van","fuel_id":0})").status, 201);
  }
  // A refuel of vehicle 1; `marks` is more members, e.g. R"(,"full_tank":"false")".
  void Refuel(const std::string& datetime, int odometer, double litres, double cost,
              const std::string& marks = "") {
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
  Response r = Call("POST", "/api/logs",
                    R"({"vehicle_id":"1","log_type":"tankung","odometer":"100","quantity":"5",)"
                    R"("datetime":"2024-01-01","full_tank":"false","missed_before":"true"})");
  EXPECT_EQ(r.status, 201);
  EXPECT_EQ(r.body,
            R"({"data":{"id":1,"vehicle_id":1,"log_type":"tankung","odometer":100,)"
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
  EXPECT_TRUE(std::regex_match(
      list.body,
      std::regex(R"(\{"cost_summary":.*"data":\[\{"id":2,.*"vehicle_name":"Van"\},)"
                 R"(\{"id":1,.*"vehicle_name":"Van","full_tank":false,"missed_before":true\}\],)"
                 R"("success":true,"total":2\}\n)")))
      << list.body;
}

struct BadMarker {
  std::string name;
  std::string member;  // e.g. R"("full_tank":"yes")"
  std::string message;
};
void PrintTo(const BadMarker& c, std::ostream* os) { *os << c.name; }
class RefusedMarker : public ConsumptionRoutes, public testing::WithParamInterface<BadMarker> {};
TEST_P(RefusedMarker, NamesTheMemberAndStoresNothing) {
  AddVan();
  Response r = Call("POST", "/api/logs",
                    R"({"vehicle_id":"1","log_type":"tankung","odometer":"100",)" +
                        GetParam().member + "}");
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

}  // namespace
}  // namespace e2e
