// Correcting the record through the real binary: one entry or vehicle read, replaced and
// removed, with tags and If-Match; the vehicle's reading after a correction.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "server/http_client.h"
#include "server/server_process.h"

namespace e2e {
namespace {

// Checks over HTTP that a log entry or a vehicle can be read, replaced by PUT and removed by
// DELETE, and that refused requests change nothing. A test typically creates records with the Add
// helpers, reads one for its ETag and sends that tag back as If-Match through the Call defined
// here, which hides the base class's version. Data strips the reply envelope and Error builds one,
// so that bodies can be compared byte for byte, and Reading fetches a vehicle's odometer. Ids
// count from 1 in creation order and are not used again after a removal.
class CorrectionTest : public ServerTest {
 protected:
  // One request; `if_match` adds that header when not empty.
  Response Call(std::string_view method, std::string_view target, std::string_view body = "",
                std::string_view if_match = "") {
    // The base class is named explicitly because a plain Call would resolve to this same method
    // and recurse. An empty if_match sends no header at all, which makes the request
    // unconditional.
    if (if_match.empty()) return ServerTest::Call(method, target, body);
    return ServerTest::Call(method, target, body, "If-Match: " + std::string(if_match) + "\r\n");
  }
  static std::string Error(std::string_view message) {
    return R"({"error":")" + std::string(message) + "\"}\n";
  }
  // The "data" of a one-record envelope.
  static std::string Data(const Response& r) {
    const std::string head = R"({"data":)";
    const std::string tail = ",\"success\":true}\n";
    EXPECT_EQ(r.body.substr(0, head.size()), head) << r.body;
    // Sizes are unsigned, so a body shorter than the envelope would make the subtraction below
    // wrap; such a reply yields an empty string instead.
    if (r.body.size() < head.size() + tail.size()) return "";
    return r.body.substr(head.size(), r.body.size() - head.size() - tail.size());
  }
  void AddVehicle(std::string_view body = R"({"name":"Van","fuel_id":0})") {
    ASSERT_EQ(Call("POST", "/api/vehicles", body).status, 201);
  }
  void AddLog(std::string_view odometer, std::string_view vehicle = "1") {
    const std::string body = R"({"vehicle_id":")" + std::string(vehicle) +
                             R"(","log_type":"tankung","fuel_id":"0","odometer":")" +
                             std::string(odometer) +
                             R"(","quantity":"40","cost":"68.4","datetime":"2024-05-01 10:00:00"})";
    ASSERT_EQ(Call("POST", "/api/logs", body).status, 201);
  }
  std::string Reading(std::string_view vehicle = "1") {
    const std::string body = Call("GET", "/api/vehicles/" + std::string(vehicle)).body;
    const std::string key = "\"current_odometer\":";
    const size_t at = body.find(key);
    // Returning the whole body makes a failed comparison show what the server replied. Otherwise
    // the value runs from the end of the key to the next comma, so another member has to follow
    // it.
    if (at == std::string::npos) return body;
    return body.substr(at + key.size(), body.find(',', at) - at - key.size());
  }
};

const std::string kCorrected =
    R"({"vehicle_id":"1","log_type":"tankung","fuel_id":"0","odometer":"10800","quantity":"36",)"
    R"("cost":"61.2","datetime":"2024-06-02 18:00:00","note":"fixed"})";

// A refuel's markers are part of the entry a PUT replaces: set, changed back to the
// default (the members leave the reply), and gone with the entry.
TEST_F(CorrectionTest, APutReplacesTheMarkersToo) {
  AddVehicle();
  AddLog("10000");
  const std::string plain = Data(Call("GET", "/api/logs/1"));
  std::string marked = kCorrected;
  // size() - 1 is the position of the closing brace, so the new members land inside the object.
  marked.insert(marked.size() - 1, R"(,"full_tank":"false","missed_before":"true")");
  Response put = Call("PUT", "/api/logs/1", marked);
  ASSERT_EQ(put.status, 200) << put.body;
  EXPECT_NE(put.body.find(R"("full_tank":false,"missed_before":true})"), std::string::npos)
      << put.body;
  EXPECT_EQ(Call("GET", "/api/logs/1").body, put.body);

  Response back = Call("PUT", "/api/logs/1", kCorrected);
  ASSERT_EQ(back.status, 200) << back.body;
  EXPECT_EQ(back.body.find("full_tank"), std::string::npos) << back.body;
  EXPECT_NE(put.Header("ETag"), back.Header("ETag"));

  ASSERT_EQ(Call("PUT", "/api/logs/1", marked).status, 200);
  ASSERT_EQ(Call("DELETE", "/api/logs/1").status, 200);
  // The new entry gets id 2, and reading it shows that it does not inherit the markers of the
  // deleted entry.
  AddLog("10500");
  EXPECT_EQ(Call("GET", "/api/logs/2").body.find("full_tank"), std::string::npos);
  EXPECT_NE(plain.find("\"odometer\":10000"), std::string::npos) << plain;
}

TEST_F(CorrectionTest, AnEntryIsReadReplacedAndRemovedAsTheListingShowsIt) {
  AddVehicle();
  AddLog("108000");
  const std::string listed = Call("GET", "/api/logs").body;

  Response got = Call("GET", "/api/logs/1");
  ASSERT_EQ(got.status, 200);
  // The listing's one entry, byte for byte.
  EXPECT_NE(listed.find("\"data\":[" + Data(got) + "]"), std::string::npos) << listed;
  const std::optional<std::string> tag = got.Header("ETag");
  ASSERT_TRUE(tag);
  // Sixteen characters between two double quotes make 18; the quotes belong to the tag and go back
  // with it in If-Match.
  EXPECT_EQ(tag->size(), 18U);
  EXPECT_EQ(Call("GET", "/api/logs/+01").Header("ETag"), tag);

  Response put = Call("PUT", "/api/logs/1", kCorrected, *tag);
  ASSERT_EQ(put.status, 200) << put.body;
  EXPECT_NE(put.Header("ETag"), tag);
  // From created_at onwards the old entry's text is expected again in the new one, since a PUT
  // keeps the creation time.
  const std::string created_at = Data(got).substr(Data(got).find("\"created_at\""));
  EXPECT_EQ(Data(put), R"({"id":1,"vehicle_id":1,"fuel_id":0,"log_type":"tankung",)"
                       R"("odometer":10800,"datetime":"2024-06-02T18:00:00Z","cost":61.2,)"
                       R"("quantity":36,"unit":"L","note":"fixed",)" +
                           created_at);
  Response again = Call("GET", "/api/logs/1");
  EXPECT_EQ(again.body, put.body);
  EXPECT_EQ(again.Header("ETag"), put.Header("ETag"));

  // The old tag no longer applies, and nothing changes.
  EXPECT_EQ(Call("PUT", "/api/logs/1", kCorrected, *tag).body, Error("log changed"));
  EXPECT_EQ(Call("DELETE", "/api/logs/1", "", *tag).status, 412);
  EXPECT_EQ(Call("GET", "/api/logs/1").body, put.body);

  Response removed = Call("DELETE", "/api/logs/1", "", *put.Header("ETag"));
  EXPECT_EQ(removed.status, 200);
  EXPECT_EQ(removed.body, put.body);
  EXPECT_EQ(Call("GET", "/api/logs/1").body, Error("log not found"));
  EXPECT_EQ(Call("GET", "/api/logs?limit=1").body,
            R"({"cost_summary":{"tankung":0,"wartung":0,"reparatur":0,"notiz":0},)"
            R"("data":[],"success":true,"total":0})"
            "\n");
}

// One request and the refusal it must get. The word "current" is used for if_match because the
// cases are built before the server has issued a tag; the test swaps in the real one after its
// setup.
struct RefusalCase {
  std::string name;
  std::string method;
  std::string target;
  std::string body;
  std::string if_match;  // the current tag when "current"
  int status;
  std::string message;
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class CorrectionRefusal : public CorrectionTest, public testing::WithParamInterface<RefusalCase> {};

// Vehicle 1 with entry 1, vehicle 2 without; every refusal leaves both as they were.
TEST_P(CorrectionRefusal, ChangesNothing) {
  const RefusalCase& c = GetParam();
  AddVehicle();
  AddVehicle(R"({"name":"Car","fuel_id":4})");
  AddLog("1000");
  // Both listings are taken after the setup and compared as text at the end, so a changed total or
  // odometer would show as well.
  const std::string logs = Call("GET", "/api/logs").body;
  const std::string vehicles = Call("GET", "/api/vehicles").body;
  std::string if_match = c.if_match;
  if (if_match == "current") if_match = *Call("GET", "/api/logs/1").Header("ETag");

  Response r = Call(c.method, c.target, c.body, if_match);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.body, Error(c.message));
  EXPECT_EQ(Call("GET", "/api/logs").body, logs);
  EXPECT_EQ(Call("GET", "/api/vehicles").body, vehicles);
}

const std::string kVan = R"({"name":"Van","fuel_id":0})";
// Several cases pin the order of the checks. A bad body for the absent entry 9 gives 400, so the
// body is judged before the lookup, and a DELETE of the absent entry 2 with * gives 404, not 412.
// On vehicle 1 the * passes the tag check, and the request is then refused with 409 for its entry.
// %201 decodes to a space and a 1, which is no valid id, and with_entries=1 does not act like
// true. PutMissingVehicle carries the current tag so that it gets as far as the missing vehicle 9.
INSTANTIATE_TEST_SUITE_P(
    Cases, CorrectionRefusal,
    testing::Values(
        RefusalCase{"GetWordId", "GET", "/api/logs/abc", "", "", 400, "invalid log ID"},
        RefusalCase{"PutEmptyId", "PUT", "/api/logs/1/", kCorrected, "", 400, "invalid log ID"},
        RefusalCase{"DeleteBlankId", "DELETE", "/api/logs/%201", "", "", 400, "invalid log ID"},
        RefusalCase{"GetMissing", "GET", "/api/logs/2", "", "", 404, "log not found"},
        RefusalCase{"PutMissing", "PUT", "/api/logs/2", kCorrected, "", 404, "log not found"},
        RefusalCase{"DeleteMissingAnyTag", "DELETE", "/api/logs/2", "", "*", 404, "log not found"},
        RefusalCase{"PutNumberMember", "PUT", "/api/logs/1", R"({"vehicle_id":1})", "", 400,
                    "invalid JSON body"},
        RefusalCase{"PutNoKind", "PUT", "/api/logs/1", R"({"vehicle_id":"1"})", "", 400,
                    "vehicle_id and log_type are required"},
        RefusalCase{"PutHugeCost", "PUT", "/api/logs/1",
                    R"({"vehicle_id":"1","log_type":"x","cost":"2e12"})", "", 400, "invalid cost"},
        RefusalCase{"PutBadBodyBeforeMissing", "PUT", "/api/logs/9", "[]", "", 400,
                    "invalid JSON body"},
        RefusalCase{"PutOtherTag", "PUT", "/api/logs/1", kCorrected, R"("0000000000000000")", 412,
                    "log changed"},
        RefusalCase{"DeleteWeakTag", "DELETE", "/api/logs/1", "", "W/\"0000000000000000\"", 412,
                    "log changed"},
        RefusalCase{"DeleteGarbageTag", "DELETE", "/api/logs/1", "", "yesterday", 412,
                    "log changed"},
        RefusalCase{"PutMissingVehicle", "PUT", "/api/logs/1",
                    R"({"vehicle_id":"9","log_type":"notiz"})", "current", 500,
                    "failed to update log"},
        RefusalCase{"VehicleWordId", "PUT", "/api/vehicles/abc", kVan, "", 400,
                    "invalid vehicle ID"},
        RefusalCase{"VehicleMissing", "PUT", "/api/vehicles/3", kVan, "", 404, "vehicle not found"},
        RefusalCase{"VehicleDeleteMissing", "DELETE", "/api/vehicles/3", "", "", 404,
                    "vehicle not found"},
        RefusalCase{"VehicleNoName", "PUT", "/api/vehicles/2", R"({"fuel_id":0})", "", 400,
                    "name is required"},
        RefusalCase{"VehicleUnknownFuel", "PUT", "/api/vehicles/2",
                    R"({"name":"Car","fuel_id":42})", "", 500, "failed to update vehicle"},
        RefusalCase{"VehicleOtherTag", "PUT", "/api/vehicles/2", kVan, R"("0000000000000000")", 412,
                    "vehicle changed"},
        RefusalCase{"VehicleWithEntries", "DELETE", "/api/vehicles/1", "", "*", 409,
                    "vehicle has entries"},
        RefusalCase{"VehicleWithEntriesOtherValue", "DELETE", "/api/vehicles/1?with_entries=1", "",
                    "", 409, "vehicle has entries"}),
    [](const auto& info) { return info.param.name; });

// A PUT and a DELETE of one entry, both on the tag they read: exactly one applies, and the
// other finds the entry changed (412) or gone (404).
TEST_F(CorrectionTest, ConcurrentReplaceAndRemoveHaveOneWinner) {
  AddVehicle();
  // Each round adds one entry, so the round number is also that entry's id, even when earlier
  // entries are gone.
  for (int round = 1; round <= 20; ++round) {
    AddLog("1000");
    const std::string target = "/api/logs/" + std::to_string(round);
    const std::string tag = *Call("GET", target).Header("ETag");
    int put = 0;
    int del = 0;
    // Each thread writes its own int, and both are read after the joins, so the results need no
    // lock. Which request wins is left to chance and may differ from round to round.
    std::thread putter([&] { put = Call("PUT", target, kCorrected, tag).status; });
    std::thread remover([&] { del = Call("DELETE", target, "", tag).status; });
    putter.join();
    remover.join();
    // A winning PUT gives the entry a new tag, so the DELETE fails with 412 and the entry stays. A
    // winning DELETE leaves no entry to compare tags with, so the PUT gets 404.
    if (put == 200) {
      EXPECT_EQ(del, 412) << round;
      EXPECT_EQ(Call("GET", target).status, 200);
    } else {
      EXPECT_EQ(del, 200) << round;
      EXPECT_EQ(put, 404) << round;
      EXPECT_EQ(Call("GET", target).status, 404);
    }
  }
}

TEST_F(CorrectionTest, AVehicleIsReplacedAndRemovedWithItsEntries) {
  AddVehicle();
  AddLog("1000");
  AddLog("2000");
  Response got = Call("GET", "/api/vehicles/1");
  const std::optional<std::string> tag = got.Header("ETag");
  ASSERT_TRUE(tag);

  Response put =
      Call("PUT", "/api/vehicles/1",
           R"({"name":"Bus","fuel_id":"4","plate":"AB-1","current_odometer":"5000"})", *tag);
  ASSERT_EQ(put.status, 200) << put.body;
  EXPECT_NE(put.Header("ETag"), tag);
  const std::string data = Data(put);
  // The comparison stops before created_at, whose value the test does not fix. The reading is 5000
  // because the hand value exceeds the entries' 1000 and 2000.
  EXPECT_EQ(data.substr(0, data.find("\"created_at\"")),
            R"({"id":1,"name":"Bus","license_plate":"AB-1","current_odometer":5000,"fuel_id":4,)");
  EXPECT_EQ(Call("GET", "/api/vehicles/1").body, put.body);
  EXPECT_EQ(Call("PUT", "/api/vehicles/1", kVan, *tag).body, Error("vehicle changed"));

  Response removed = Call("DELETE", "/api/vehicles/1?with_entries=true", "", *put.Header("ETag"));
  EXPECT_EQ(removed.status, 200);
  EXPECT_EQ(removed.body,
            R"({"data":{"entries_removed":2,"vehicle":)" + data + "},\"success\":true}\n");
  EXPECT_EQ(Call("GET", "/api/vehicles").body, "{\"data\":[],\"total\":0}\n");
  EXPECT_NE(Call("GET", "/api/logs").body.find("\"data\":[],\"success\":true,\"total\":0}"),
            std::string::npos);

  // A vehicle without entries goes without the parameter.
  AddVehicle();
  Response lone = Call("DELETE", "/api/vehicles/2");
  EXPECT_EQ(lone.status, 200);
  // 39 is the length of the expected text, so the vehicle that follows it is not compared.
  EXPECT_EQ(lone.body.substr(0, 39), R"({"data":{"entries_removed":0,"vehicle":)");
}

// The typo: a vehicle given 5000 by hand, a refuel typed as 108000 instead of 10800. The
// reading follows the correction and the removal, as if the typo had never been made.
TEST_F(CorrectionTest, TheReadingFollowsACorrectedAndARemovedEntry) {
  AddVehicle(R"({"name":"Van","fuel_id":0,"current_odometer":"5000"})");
  AddLog("108000");
  // The reading shown is the larger of the hand value and the entry's: 5000 against 108000, then
  // against 10800, then alone. The hand value has to be kept apart, or there would be no 5000 to
  // return to.
  EXPECT_EQ(Reading(), "108000");
  ASSERT_EQ(Call("PUT", "/api/logs/1", kCorrected).status, 200);
  EXPECT_EQ(Reading(), "10800");
  ASSERT_EQ(Call("DELETE", "/api/logs/1").status, 200);
  EXPECT_EQ(Reading(), "5000");

  // An entry moved to another vehicle takes its reading along; a new hand reading below
  // the entries leaves theirs.
  AddVehicle(R"({"name":"Car","fuel_id":4})");
  AddLog("7000");
  // This entry has id 2 and was created on vehicle 1. After the move, vehicle 1 falls back from
  // 7000 to its hand value 5000, and vehicle 2, created without one, shows 7000.
  ASSERT_EQ(Call("PUT", "/api/logs/2", R"({"vehicle_id":"2","log_type":"notiz","odometer":"7000"})")
                .status,
            200);
  EXPECT_EQ(Reading("1"), "5000");
  EXPECT_EQ(Reading("2"), "7000");
  ASSERT_EQ(Call("PUT", "/api/vehicles/2", R"({"name":"Car","fuel_id":4,"current_odometer":"10"})")
                .status,
            200);
  EXPECT_EQ(Reading("2"), "7000");
  ASSERT_EQ(Call("DELETE", "/api/logs/2").status, 200);
  // The 10 was stored even while 7000 covered it, and it shows once the entry is gone.
  EXPECT_EQ(Reading("2"), "10");
}

// A replacement without current_odometer (or with null) keeps the hand reading, as the
// app's form does when the reading came from an entry; the reply follows the rule.
TEST_F(CorrectionTest, AReplacementWithoutAReadingKeepsTheHandReading) {
  // Each round has a vehicle and an entry of its own: ids 1, then 2.
  const std::vector<std::string> readings = {"", R"(,"current_odometer":null)"};
  for (size_t round = 0; round < readings.size(); ++round) {
    SCOPED_TRACE(readings[round]);
    const std::string id = std::to_string(round + 1);
    AddVehicle(R"({"name":"Van","fuel_id":0,"current_odometer":"5000"})");
    AddLog("30000", id);
    // The fragment brings its own leading comma, so the first round sends no current_odometer at
    // all and the second sends null.
    const Response renamed =
        Call("PUT", "/api/vehicles/" + id, R"({"name":"Bus","fuel_id":0)" + readings[round] + "}");
    ASSERT_EQ(renamed.status, 200) << renamed.body;
    // 30000 is the entry's reading and hides the hand value, so this check cannot tell whether the
    // 5000 survived. The read after the DELETE can: 0 or 30000 there would mean that the PUT had
    // overwritten it.
    EXPECT_NE(renamed.body.find(R"("current_odometer":30000,)"), std::string::npos) << renamed.body;
    ASSERT_EQ(Call("DELETE", "/api/logs/" + id).status, 200);
    EXPECT_EQ(Reading(id), "5000");
  }
}

}  // namespace
}  // namespace e2e
