// The backup through the real binary: a logbook taken out of one store and restored into a
// fresh one reads back byte for byte; a restore refuses a logbook in use and any document
// it cannot take whole.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "server/http_client.h"
#include "server/server_process.h"

namespace e2e {
namespace {

// What a client reads of a logbook.
std::vector<std::string> Listings(int port) {
  std::vector<std::string> bodies;
  for (const char* target :
       {"/api/fuels", "/api/vehicles", "/api/vehicles/1", "/api/vehicles/2", "/api/logs",
        "/api/vehicles/1/consumption", "/api/vehicles/1/statistics"}) {
    bodies.push_back(Call(port, "GET", target).body);
  }
  return bodies;
}

// The document without its "created_at", which tells when it was made.
std::string WithoutTime(const std::string& document) {
  const size_t at = document.find(",\"created_at\":\"");
  if (at == std::string::npos) return document;
  return document.substr(0, at) + document.substr(document.find('"', at + 15) + 1);
}

class BackupTest : public ServerTest {
 protected:
  void Fill() {
    for (
        const char* body : {
            R"({"name":"Van <1>","fuel_id":0,"manufacturer":"VW","year":2019,"plate":"B-1",)"
            R"("purchase_date":"2020-05-01","weight":"1500","power":85,"current_odometer":"5000"})",
            R"({"name":"Car","fuel_id":4,"purchase_date":"1714550400","description":"blue"})",
        }) {
      ASSERT_EQ(Call("POST", "/api/vehicles", body).status, 201);
    }
    for (const char* body : {
             R"({"vehicle_id":"1","log_type":"tankung","fuel_id":"0","odometer":"10000",)"
             R"("quantity":"40","cost":"68.40","datetime":"2024-05-01 10:00:00",)"
             R"("full_tank":"false"})",
             R"({"vehicle_id":"1","log_type":"wartung","odometer":"10300","cost":"189",)"
             R"("datetime":"2024-05-20T08:30:00Z","note":"Öl \"5W-30\"","unit":"x"})",
             R"({"vehicle_id":"1","log_type":"tankung","fuel_id":"0","odometer":"108000",)"
             R"("quantity":"36","cost":"0.1","datetime":"1714550400.5"})",
             R"({"vehicle_id":"2","log_type":"notiz"})",
         }) {
      ASSERT_EQ(Call("POST", "/api/logs", body).status, 201);
    }
  }
};

TEST_F(BackupTest, RestoredIntoAFreshStoreReadsBackByteForByte) {
  Fill();
  Response backup = Call("GET", "/api/backup");
  ASSERT_EQ(backup.status, 200);
  EXPECT_EQ(backup.Header("Content-Disposition"), R"(attachment; filename="velumo-backup.json")");
  EXPECT_EQ(backup.body.rfind(R"({"format":"velumo-backup","version":1,"created_at":")", 0), 0U)
      << backup.body;
  EXPECT_NE(backup.body.find(R"("hand_odometer":5000)"), std::string::npos) << backup.body;
  // A refuel's markers come along with it.
  EXPECT_NE(backup.body.find(R"("created_at":)"), std::string::npos);
  EXPECT_NE(backup.body.find(R"("full_tank":0)"), std::string::npos) << backup.body;

  TempDir fresh;
  MakeFrontend(fresh);
  const int port = FreePort();
  ServerProcess server(fresh.path(), std::to_string(port));
  ASSERT_TRUE(server.WaitListening(port)) << server.Stderr();
  // Above the 1 MiB of every other body: trailing blanks after the document.
  std::string body = backup.body + std::string(std::size_t{3} << 20, ' ');
  Response restored = e2e::Call(port, "POST", "/api/backup", body);
  EXPECT_EQ(restored.status, 200);
  EXPECT_EQ(restored.body, R"({"data":{"fuels":5,"logs":4,"vehicles":2},"success":true})"
                           "\n");

  EXPECT_EQ(Listings(port), Listings(port_));
  EXPECT_EQ(WithoutTime(e2e::Call(port, "GET", "/api/backup").body), WithoutTime(backup.body));
  // The hand reading came along: the typo's removal brings the reading back to it.
  ASSERT_EQ(e2e::Call(port, "DELETE", "/api/logs/3").status, 200);
  EXPECT_NE(e2e::Call(port, "GET", "/api/vehicles/1").body.find(R"("current_odometer":10300)"),
            std::string::npos);

  // The logbook in use is left alone.
  const std::vector<std::string> before = Listings(port_);
  Response refused = Call("POST", "/api/backup", backup.body);
  EXPECT_EQ(refused.status, 409);
  EXPECT_EQ(refused.body, "{\"error\":\"logbook is not empty\"}\n");
  EXPECT_EQ(Listings(port_), before);
}

TEST_F(BackupTest, SettingsTravelWithTheBackup) {
  // A logbook without settings writes no member for them.
  EXPECT_EQ(Call("GET", "/api/backup").body.find("\"settings\""), std::string::npos);
  ASSERT_EQ(
      Call("PUT", "/api/settings", R"({"currency":"CHF","distance":"mi","volume":"usgal"})").status,
      200);
  const std::string settings = Call("GET", "/api/settings").body;
  Response backup = Call("GET", "/api/backup");
  ASSERT_EQ(backup.status, 200);
  EXPECT_NE(backup.body.find(R"("settings":{"currency":"CHF","distance":"mi","volume":"usgal"}})"),
            std::string::npos)
      << backup.body;

  TempDir fresh;
  MakeFrontend(fresh);
  const int port = FreePort();
  ServerProcess server(fresh.path(), std::to_string(port));
  ASSERT_TRUE(server.WaitListening(port)) << server.Stderr();
  ASSERT_EQ(e2e::Call(port, "POST", "/api/backup", backup.body).status, 200);
  EXPECT_EQ(e2e::Call(port, "GET", "/api/settings").body, settings);
}

struct DocumentCase {
  std::string name;
  std::string document;
  std::string message;
};
void PrintTo(const DocumentCase& c, std::ostream* os) { *os << c.name; }

class BackupRefusal : public BackupTest, public testing::WithParamInterface<DocumentCase> {};

TEST_P(BackupRefusal, StoresNothing) {
  const std::vector<std::string> before = Listings(port_);
  Response r = Call("POST", "/api/backup", GetParam().document);
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body, "{\"error\":\"" + GetParam().message + "\"}\n");
  EXPECT_EQ(Listings(port_), before);
}

const std::string kHead =
    R"({"format":"velumo-backup","version":1,"fuels":[{"id":0,"name":"Diesel","unit":"L"}],)";
const std::string kVan =
    R"({"id":1,"name":"Van","fuel_id":0,"current_odometer":0,"created_at":"2024-01-01 00:00:00",)"
    R"("updated_at":"2024-01-01 00:00:00"})";
// An entry of vehicle 1 with every member the routes need, before `members`.
std::string Entry(int id, const std::string& members) {
  return R"({"id":)" + std::to_string(id) +
         R"(,"vehicle_id":1,"log_type":"notiz","odometer":0,"cost":0,"quantity":0,)"
         R"("created_at":"2024-01-01 00:00:00",)" +
         members + "}";
}
std::string Document(const std::string& vehicles, const std::string& logs) {
  return kHead + R"("vehicles":[)" + vehicles + R"(],"logs":[)" + logs + "]}";
}
INSTANTIATE_TEST_SUITE_P(
    Cases, BackupRefusal,
    testing::Values(
        DocumentCase{"NotJson", "{\"format\":", "invalid JSON body"},
        DocumentCase{"List", "[]", "backup: not a JSON object"},
        DocumentCase{"OtherFormat", R"({"format":"other","version":1})",
                     "format: not a Velumo backup"},
        DocumentCase{"UnknownVersion", R"({"format":"velumo-backup","version":2})",
                     "version: unknown version"},
        DocumentCase{"NoLogs", kHead + R"("vehicles":[]})", "logs: not a list"},
        DocumentCase{"VehicleNotObject", Document("[]", ""), "vehicles[0]: not an object"},
        DocumentCase{"VehicleWithoutName", Document(R"({"id":1,"fuel_id":0})", ""),
                     "vehicles[0].name: required"},
        DocumentCase{"VehicleIdFraction", Document(R"({"id":1.5,"name":"Van"})", ""),
                     "vehicles[0].id: not a whole number"},
        DocumentCase{"VehicleTwice", Document(kVan + "," + kVan, ""), "vehicles[1].id: used twice"},
        DocumentCase{"VehicleUnknownFuel", Document(R"({"id":1,"name":"Van","fuel_id":7})", ""),
                     "vehicles[0].fuel_id: names no fuel"},
        DocumentCase{"NameTooLong",
                     Document(R"({"id":1,"name":")" + std::string(201, 'a') + R"("})", ""),
                     "vehicles[0].name: too long"},
        DocumentCase{"EntryOfNoVehicle",
                     Document(kVan, Entry(1, R"("datetime":"x")") + "," +
                                        Entry(2, R"("datetime":"x","vehicle_id":2)")),
                     "logs[1].vehicle_id: names no vehicle"},
        DocumentCase{"OdometerAsText",
                     Document(kVan, R"({"id":1,"vehicle_id":1,"log_type":"notiz","datetime":"x",)"
                                    R"("odometer":"12"})"),
                     "logs[0].odometer: not a number"},
        DocumentCase{"CostBeyondLimit", Document(kVan, Entry(1, R"("datetime":"x","cost":2e12)")),
                     "logs[0].cost: beyond the limit"},
        DocumentCase{"NoDatetime", Document(kVan, Entry(1, R"("note":"x")")),
                     "logs[0].datetime: required"},
        // Checked by the settings route's rules, after the rows that it takes back with it.
        DocumentCase{"SettingOutsideItsChoices",
                     kHead + R"("vehicles":[)" + kVan +
                         R"(],"logs":[],"settings":{"distance":"mi","currency":"eur"}})",
                     "settings.currency: not a valid setting"}),
    [](const auto& info) { return info.param.name; });

// A record as members and their JSON values, in order.
using Record = std::vector<std::pair<std::string, std::string>>;
struct Table {
  std::string name;
  Record record;
};

std::string DocumentOf(const std::vector<Table>& tables) {
  std::string document = R"({"format":"velumo-backup","version":1)";
  for (const Table& table : tables) {
    document += ",\"" + table.name + "\":[{";
    for (size_t i = 0; i < table.record.size(); ++i) {
      if (i > 0) document += ',';
      document += '"' + table.record[i].first + "\":" + table.record[i].second;
    }
    document += "}]";
  }
  return document + "}";
}

// One record of each table, with every member the server's backup writes.
const std::vector<Table> kFullLogbook = {
    {"fuels", {{"id", "0"}, {"name", R"("Gasoil")"}, {"unit", R"("L")"}}},
    {"vehicles",
     {{"id", "1"},
      {"name", R"("Van")"},
      {"manufacturer", R"("VW")"},
      {"model", R"("T6")"},
      {"fuel_id", "0"},
      {"year", "2019"},
      {"description", R"("blue")"},
      {"purchase_date", R"("2020-05-01")"},
      {"license_plate", R"("B-1")"},
      {"weight_kg", "1500"},
      {"power_kw", "85.5"},
      {"max_odometer", "300000"},
      {"current_odometer", "10300"},
      {"created_at", R"("2024-05-01 10:00:00")"},
      {"updated_at", R"("2024-05-02 10:00:00")"},
      {"hand_odometer", "5000"}}},
    {"logs",
     {{"id", "1"},
      {"vehicle_id", "1"},
      {"fuel_id", "0"},
      {"log_type", R"("tankung")"},
      {"odometer", "10300"},
      {"datetime", R"("2024-05-01 10:00:00")"},
      {"cost", "68.4"},
      {"quantity", "40"},
      {"unit", R"("L")"},
      {"note", R"("full")"},
      {"created_at", R"("2024-05-01 10:00:00")"},
      {"full_tank", "0"},
      {"missed_before", "1"}}},
    {"reminders",
     {{"id", "1"},
      {"vehicle_id", "1"},
      {"title", R"("Oil")"},
      {"log_type", R"("wartung")"},
      {"due_date", R"("2027-01-01")"},
      {"due_odometer", "20000"},
      {"repeat_months", "12"},
      {"repeat_km", "15000"},
      {"note", R"("5W-30")"},
      {"soon_days", "30"},
      {"soon_km", "1000"},
      {"closed_at", "null"},
      {"last_log_id", "1"},
      {"created_at", R"("2026-12-01 10:00:00")"},
      {"updated_at", R"("2026-12-01 10:00:00")"}}},
};

// The logbook with member `member` of table `table` given as `value` (std::nullopt: left
// out).
std::vector<Table> With(size_t table, const std::string& member, std::optional<std::string> value) {
  std::vector<Table> tables = kFullLogbook;
  Record& record = tables[table].record;
  for (auto it = record.begin(); it != record.end(); ++it) {
    if (it->first != member) continue;
    if (value) {
      it->second = *value;
    } else {
      record.erase(it);
    }
    return tables;
  }
  record.emplace_back(member, *value);
  return tables;
}

// The refusals of one status, from the reply's error member.
std::string ErrorOf(const Response& r) {
  const std::string head = "{\"error\":\"";
  if (r.body.rfind(head, 0) != 0) return r.body;
  return r.body.substr(head.size(), r.body.rfind("\"}") - head.size());
}

class RestoredLogbook : public ServerTest {
 protected:
  // Every route that reads or changes what a restore stored answers without a failure of
  // its own; then vehicle 1 goes with its entries and reminders, so that the logbook is
  // empty for the next document.
  void ExpectEveryRouteAnswers(const std::string& what) {
    using Calls = std::vector<std::array<std::string, 3>>;
    const Calls everywhere = {
        {"GET", "/api/fuels", ""},
        {"GET", "/api/vehicles", ""},
        {"GET", "/api/vehicles?name=V", ""},
        {"GET", "/api/vehicle-summaries", ""},
        {"GET", "/api/logs", ""},
        {"GET", "/api/logs?sort=datetime", ""},
        {"GET", "/api/reminders", ""},
        {"GET", "/api/reminders.ics", ""},
        {"GET", "/api/backup", ""},
    };
    // What a missing vehicle would answer with a failure of its own.
    const Calls of_vehicle_1 = {
        {"GET", "/api/vehicles/1", ""},
        {"GET", "/api/logs?vehicle_id=1", ""},
        {"GET", "/api/logs/1", ""},
        {"GET", "/api/reminders/1", ""},
        {"GET", "/api/vehicles/1/consumption", ""},
        {"GET", "/api/vehicles/1/statistics", ""},
        {"POST", "/api/reminders/1/done", "{}"},
        {"POST", "/api/logs",
         R"({"vehicle_id":"1","log_type":"tankung","odometer":"20000",)"
         R"("quantity":"30","cost":"50","fuel_id":"4"})"},
        {"PUT", "/api/logs/1", R"({"vehicle_id":"1","log_type":"wartung","odometer":"10400"})"},
        {"PUT", "/api/vehicles/1", R"({"name":"Van 2","fuel_id":4})"},
        {"DELETE", "/api/logs/1", ""},
        {"DELETE", "/api/vehicles/1?with_entries=true", ""},
    };
    const bool has_vehicle_1 = Call("GET", "/api/vehicles/1").status == 200;
    for (const Calls* calls : {&everywhere, has_vehicle_1 ? &of_vehicle_1 : &everywhere}) {
      for (const auto& [method, target, body] : *calls) {
        Response r = Call(method, target, body);
        EXPECT_TRUE(r.status >= 200 && r.status < 500)
            << what << ": " << method << " " << target << " " << r.status << " " << r.body;
      }
    }
    EXPECT_EQ(Call("GET", "/api/vehicles/1").status, 404) << what;
    // The catalogue still gives new vehicles their fuel.
    Response added = Call("POST", "/api/vehicles", R"({"name":"Car","fuel_id":4})");
    EXPECT_EQ(added.status, 201) << what << ": " << added.body;
    const size_t id = added.body.find("\"id\":");
    ASSERT_NE(id, std::string::npos) << added.body;
    const std::string target =
        "/api/vehicles/" + std::to_string(std::stol(added.body.substr(id + 5)));
    EXPECT_EQ(Call("DELETE", target).status, 200) << what;
    ExpectEmpty(what);
  }

  // A refused document left the logbook empty.
  void ExpectEmpty(const std::string& what) {
    EXPECT_EQ(Call("GET", "/api/logs").body, empty_logs_) << what;
    EXPECT_EQ(Call("GET", "/api/vehicles").body, empty_vehicles_) << what;
    EXPECT_EQ(Call("GET", "/api/reminders").body, empty_reminders_) << what;
  }

  void SetUp() override {
    ServerTest::SetUp();
    empty_logs_ = Call("GET", "/api/logs").body;
    empty_vehicles_ = Call("GET", "/api/vehicles").body;
    empty_reminders_ = Call("GET", "/api/reminders").body;
  }

  std::string empty_logs_, empty_vehicles_, empty_reminders_;
};

// Each member of each record left out, null, a list, or a text for a number and the other
// way round: the document is either refused naming that member, with nothing stored, or
// stored so that every route reads and changes it.
TEST_F(RestoredLogbook, EveryAcceptedDocumentLeavesEveryRouteAnswering) {
  Response full = Call("POST", "/api/backup", DocumentOf(kFullLogbook));
  ASSERT_EQ(full.status, 200) << full.body;
  EXPECT_EQ(full.body, R"({"data":{"fuels":1,"logs":1,"reminders":1,"vehicles":1},"success":true})"
                       "\n");
  ExpectEveryRouteAnswers("the full logbook");
  for (size_t t = 0; t < kFullLogbook.size(); ++t) {
    for (const auto& [member, value] : kFullLogbook[t].record) {
      const std::string place = kFullLogbook[t].name + "[0]." + member;
      const std::string swapped = value.front() == '"' ? "7" : "\"7\"";
      for (const std::optional<std::string>& given :
           {std::optional<std::string>(), std::optional<std::string>("null"),
            std::optional<std::string>("[1]"), std::optional<std::string>(swapped)}) {
        const std::string what = place + " as " + given.value_or("missing");
        Response r = Call("POST", "/api/backup", DocumentOf(With(t, member, given)));
        if (r.status == 400) {
          EXPECT_EQ(ErrorOf(r).rfind(place + ": ", 0), 0U) << what << ": " << r.body;
          ExpectEmpty(what);
        } else {
          ASSERT_EQ(r.status, 200) << what << ": " << r.body;
          ExpectEveryRouteAnswers(what);
        }
      }
    }
  }
}

struct RestoreCase {
  std::string name;
  std::string document;
  int status;
  std::string error;  // of a refusal
};
void PrintTo(const RestoreCase& c, std::ostream* os) { *os << c.name; }

class RestoreRule : public RestoredLogbook, public testing::WithParamInterface<RestoreCase> {};

TEST_P(RestoreRule, RefusesOrLeavesEveryRouteAnswering) {
  Response r = Call("POST", "/api/backup", GetParam().document);
  EXPECT_EQ(r.status, GetParam().status) << r.body;
  if (r.status == 400) {
    EXPECT_EQ(ErrorOf(r), GetParam().error);
    ExpectEmpty(GetParam().name);
    // Nothing of the refused document holds up a correct one.
    ASSERT_EQ(Call("POST", "/api/backup", DocumentOf(kFullLogbook)).status, 200);
  }
  ExpectEveryRouteAnswers(GetParam().name);
}

const std::string kAbove53 = "9007199254740993";
const std::string kTop64 = "9223372036854775807";

// The form the app's settings page wrote before the server made the document: vehicles as
// GET /api/vehicles/:id and entries as GET /api/logs show them, markers as booleans.
const std::string kAppDocument =
    R"({"format":"velumo-backup","version":1,"exported_at":"2026-12-16T08:00:00.000Z",)"
    R"("fuels":[{"id":0,"name":"Diesel","unit":"L"},{"id":1,"name":"Benzin","unit":"L"}],)"
    R"("vehicles":[{"id":1,"name":"Van","manufacturer":null,"model":null,"year":null,)"
    R"("description":null,"license_plate":null,"purchase_date":null,"weight_kg":null,)"
    R"("power_kw":null,"max_odometer":null,"current_odometer":10300,"fuel_id":0,)"
    R"("created_at":"2024-05-01T10:00:00Z","updated_at":"2024-05-01T10:00:00Z",)"
    R"("fuel":{"id":0,"name":"Diesel","unit":"L"}}],)"
    R"("logs":[{"id":2,"vehicle_id":1,"fuel_id":0,"log_type":"tankung","odometer":10300,)"
    R"("datetime":"2024-05-20T10:00:00Z","cost":60,"quantity":35,"unit":"L","note":null,)"
    R"("created_at":"2024-05-20T10:00:00Z","vehicle_name":"Van",)"
    R"("fuel":{"id":0,"name":"Diesel","unit":"L"},"consumption_per_100km":"11.67"},)"
    R"({"id":1,"vehicle_id":1,"fuel_id":0,"log_type":"tankung","odometer":10000,)"
    R"("datetime":"2024-05-01T10:00:00Z","cost":68.4,"quantity":40,"unit":"L","note":"",)"
    R"("created_at":"2024-05-01T10:00:00Z","vehicle_name":"Van","full_tank":false,)"
    R"("missed_before":true,"fuel":{"id":0,"name":"Diesel","unit":"L"}}]})";

INSTANTIATE_TEST_SUITE_P(
    Cases, RestoreRule,
    testing::Values(
        RestoreCase{"VehicleIdZero", DocumentOf(With(1, "id", "0")), 400,
                    "vehicles[0].id: out of range"},
        RestoreCase{"VehicleIdNegative", DocumentOf(With(1, "id", "-1")), 400,
                    "vehicles[0].id: out of range"},
        RestoreCase{"VehicleIdAbove2To53", DocumentOf(With(1, "id", kAbove53)), 400,
                    "vehicles[0].id: out of range"},
        RestoreCase{"EntryIdAtTheTop", DocumentOf(With(2, "id", kTop64)), 400,
                    "logs[0].id: out of range"},
        RestoreCase{"ReminderIdAbove2To53", DocumentOf(With(3, "id", kAbove53)), 400,
                    "reminders[0].id: out of range"},
        RestoreCase{"FuelIdNegative", DocumentOf(With(0, "id", "-1")), 400,
                    "fuels[0].id: out of range"},
        RestoreCase{"EntryIdAt2To53", DocumentOf(With(2, "id", "9007199254740992")), 200, ""},
        RestoreCase{"RepeatMonthsBeyondTheRoutes", DocumentOf(With(3, "repeat_months", "121")), 400,
                    "reminders[0].repeat_months: out of range"},
        RestoreCase{"DueDateNotADay", DocumentOf(With(3, "due_date", R"("2027-02-30")")), 400,
                    "reminders[0].due_date: not a date"},
        RestoreCase{"NoFuels",
                    R"({"format":"velumo-backup","version":1,"fuels":[],"vehicles":[],"logs":[]})",
                    200, ""},
        RestoreCase{"ARenamedSeededFuelOnly", DocumentOf(kFullLogbook), 200, ""},
        RestoreCase{"AFuelBeyondTheSeeded", DocumentOf(With(0, "id", "9")), 200, ""},
        RestoreCase{"FuelNameOfAKeptSeededFuel", DocumentOf(With(0, "name", R"("Benzin")")), 400,
                    "fuels[0].name: used twice"},
        RestoreCase{"FuelNameTwice",
                    R"({"format":"velumo-backup","version":1,"vehicles":[],"logs":[],"fuels":[)"
                    R"({"id":1,"name":"Diesel","unit":"L"},{"id":0,"name":"Diesel","unit":"L"}]})",
                    400, "fuels[1].name: used twice"},
        RestoreCase{"FuelNamesSwapped",
                    R"({"format":"velumo-backup","version":1,"vehicles":[],"logs":[],"fuels":[)"
                    R"({"id":1,"name":"Diesel","unit":"L"},{"id":0,"name":"Benzin","unit":"L"}]})",
                    200, ""},
        RestoreCase{"FuelIdTwice",
                    R"({"format":"velumo-backup","version":1,"vehicles":[],"logs":[],"fuels":[)"
                    R"({"id":7,"name":"H2","unit":"kg"},{"id":7,"name":"H3","unit":"kg"}]})",
                    400, "fuels[1].id: used twice"},
        RestoreCase{"TheAppsOwnDocument", kAppDocument, 200, ""},
        RestoreCase{"TablesInAnyOrder",
                    R"({"logs":[],"vehicles":[],"version":1,"fuels":[],"format":"velumo-backup"})",
                    200, ""},
        RestoreCase{"MalformedAfterTheTables", DocumentOf(kFullLogbook) + "x", 200, ""},
        RestoreCase{"MalformedInAJunkMember",
                    R"({"format":"velumo-backup","version":1,"junk":[1,2,{"a":tru}],)"
                    R"("fuels":[],"vehicles":[],"logs":[]})",
                    400, "invalid JSON body"},
        RestoreCase{"NestedTooDeep",
                    R"({"format":"velumo-backup","version":1,"junk":)" + std::string(64, '[') +
                        std::string(64, ']') + R"(,"fuels":[],"vehicles":[],"logs":[]})",
                    400, "invalid JSON body"},
        RestoreCase{"VersionBeforeAnythingMalformed",
                    R"({"format":"velumo-backup","version":2,"logs":[)", 400,
                    "version: unknown version"}),
    [](const auto& info) { return info.param.name; });

// A restore of the app's own document keeps what its entries say: the markers written as
// booleans, the seeded fuels beside the document's.
TEST_F(RestoredLogbook, TheAppsOwnDocumentKeepsItsMarkersAndTheSeededFuels) {
  ASSERT_EQ(Call("POST", "/api/backup", kAppDocument).status, 200);
  const std::string entry = Call("GET", "/api/logs/1").body;
  EXPECT_NE(entry.find(R"("full_tank":false)"), std::string::npos) << entry;
  EXPECT_NE(entry.find(R"("missed_before":true)"), std::string::npos) << entry;
  EXPECT_EQ(Call("GET", "/api/logs/2").body.find("full_tank"), std::string::npos);
  const std::string fuels = Call("GET", "/api/fuels").body;
  for (const char* name : {"Diesel", "Benzin", "LPG", "CNG", "Strom"}) {
    EXPECT_NE(fuels.find(name), std::string::npos) << fuels;
  }
}

// The server's peak resident memory (VmHWM) in KiB, or -1.
long PeakKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  }
  return -1;
}

// Restores sent at once into a logbook in use: each is refused before its document is
// parsed (a tree of many times its size), and only one body is held at a time.
TEST_F(BackupTest, LargeRestoresAtOnceStayWithinTheMemoryBound) {
  // Sanitizers keep shadow memory and freed blocks of their own, so resident figures
  // mean something only in a build without them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "memory bounds are measured in a build without sanitizers";
#endif
  Fill();
  // Just under the 16 MiB limit, of the many small objects that make a parsed tree large.
  std::string logs;
  const std::string entry = R"({"id":1,"vehicle_id":1,"log_type":"notiz"},)";
  while (logs.size() + entry.size() < (std::size_t{16} << 20) - 1024) logs += entry;
  logs.pop_back();
  const std::string body = Document(kVan, logs);
  const std::vector<std::string> before = Listings(port_);

  constexpr int kClients = 8;
  std::vector<Response> replies(kClients);
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([&, i] { replies[i] = Call("POST", "/api/backup", body); });
  }
  for (std::thread& client : clients) client.join();
  for (const Response& reply : replies) {
    EXPECT_EQ(reply.status, 409);
    EXPECT_EQ(reply.body, "{\"error\":\"logbook is not empty\"}\n");
  }
  EXPECT_EQ(Listings(port_), before);
  // About 48 MB with one body held at a time; eight bodies held at once took it past
  // 100 MB, and parsing four of them first took it past 850 MB.
  const long peak = PeakKiB(server_->pid());
  std::printf("restores at once: peak %ld KiB\n", peak);
  EXPECT_GT(peak, 0);
  EXPECT_LT(peak, 80 * 1024);
}

// The largest bodies a restore takes, read into an empty logbook: a member of millions of
// junk numbers beside empty lists, then as many entries as 16 MiB holds. The document is
// read in place and each record stored as it is read, so the server holds little more than
// the body; as a tree, the junk took it past 700 MB and the entries past 300 MB.
TEST_F(BackupTest, TheLargestRestoresStayWithinTheMemoryBound) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "memory bounds are measured in a build without sanitizers";
#endif
  constexpr std::size_t kLimit = std::size_t{16} << 20;
  std::string junk = kHead + R"("vehicles":[],"logs":[],"junk":[0)";
  while (junk.size() + 4 < kLimit) junk += ",0";
  junk += "]}";
  Response empty = Call("POST", "/api/backup", junk);
  EXPECT_EQ(empty.status, 200) << empty.body;

  std::string logs;
  for (int id = 1;; ++id) {
    const std::string entry = Entry(id, R"("datetime":"2024-01-01 00:00:00")");
    if (kHead.size() + kVan.size() + logs.size() + entry.size() + 32 > kLimit) break;
    if (!logs.empty()) logs += ',';
    logs += entry;
  }
  const std::string document = Document(kVan, logs);
  ASSERT_LE(document.size(), kLimit);
  Response restored = Call("POST", "/api/backup", document);
  EXPECT_EQ(restored.status, 200) << restored.body.substr(0, 200);
  const long peak = PeakKiB(server_->pid());
  std::printf("largest restores: peak %ld KiB\n", peak);
  EXPECT_GT(peak, 0);
  EXPECT_LT(peak, 128 * 1024);
}

// A restore whose body is still on its way holds the one slot for large bodies; ordinary
// requests, bodies included, go on beside it.
TEST_F(BackupTest, AStalledRestoreHoldsUpNoOtherRequest) {
  Connection stalled(port_);
  ASSERT_TRUE(stalled.Send(RequestText("POST", "/api/backup",
                                       "Content-Type: application/json\r\n"
                                       "Content-Length: 1000000\r\n"
                                       "Expect: 100-continue\r\n")));
  // "100 Continue" comes once the restore holds the slot.
  ASSERT_TRUE(stalled.ReceiveSome());
  ASSERT_TRUE(stalled.Send("{\"format\":"));
  EXPECT_EQ(Call("GET", "/api/fuels").status, 200);
  EXPECT_EQ(Call("POST", "/api/vehicles", R"({"name":"Car","fuel_id":4})").status, 201);
}

// A client that asks for the backup of a logbook too large for the socket buffers and reads
// nothing holds up no write: the document is built under its snapshot, which then ends,
// and the client gets the logbook as it was when it asked. Before, the snapshot stayed open
// while the reply waited for the client, and every commit with it, up to the stall limit
// of a minute (longer than a Call waits for its reply).
TEST_F(BackupTest, AStalledBackupReaderHoldsUpNoWrite) {
  constexpr int kEntries = 10'000;
  FillLogbook(*dir_, kEntries, 500);  // about 33 MB of document
  Connection stalled(port_);
  ASSERT_TRUE(stalled.Send(RequestText("GET", "/api/backup")));
  // The reply's first bytes leave once the document is built and its snapshot has ended;
  // the rest waits for the client.
  ASSERT_TRUE(stalled.ReceiveSome());

  Response added = Call("POST", "/api/logs",
                        R"({"vehicle_id":"1","log_type":"notiz","note":"after the backup"})");
  EXPECT_EQ(added.status, 201);

  std::optional<Response> backup = stalled.Read();
  ASSERT_TRUE(backup);
  EXPECT_EQ(backup->status, 200);
  EXPECT_GT(backup->body.size(), std::size_t{kEntries} * 3000);
  EXPECT_EQ(backup->body.back(), '\n');
  EXPECT_EQ(backup->body.find("after the backup"), std::string::npos);
  EXPECT_NE(Call("GET", "/api/backup").body.find("after the backup"), std::string::npos);
}

}  // namespace
}  // namespace e2e
