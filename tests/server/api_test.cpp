// The API endpoints through the real binary: statuses, messages, log lines and reply
// bodies byte for byte.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <ostream>
#include <string>

#include "server/http_client.h"
#include "server/server_process.h"

namespace e2e {
namespace {

// Joins three views of one running server: replies through Call, rows through Sql, and its
// standard error through ExpectLogged. The tests count on starting with an empty logbook, so the
// first vehicle or entry a test creates has id 1 and paths can name it outright.
class ApiTest : public ServerTest {
 protected:
  // Runs SQL straight on the store file, for stored forms the API never writes.
  void Sql(const std::string& sql) {
    // A connection of the test's own, beside the one the server holds on the same file. SQLite
    // leaves foreign keys unenforced on a new connection by default, which is what lets a test
    // store a fuel_id that names no fuel.
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open((*dir_ / "velumo.db").c_str(), &raw), SQLITE_OK);
    // The server may hold a lock on the file at this moment. The statement then retries for up to
    // 5000 ms instead of failing at once with SQLITE_BUSY.
    sqlite3_busy_timeout(raw, 5000);
    char* error = nullptr;
    int rc = sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, &error);
    // SQLite leaves the message null on success, and a std::string must not be built from null.
    // The copy also keeps the text usable after sqlite3_free.
    std::string text = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(raw);
    // Checked only after the message is freed and the connection closed, because a failing ASSERT
    // returns from this function on the spot. It ends only the helper: the calling test goes on
    // unless it checks for fatal failures itself.
    ASSERT_EQ(rc, SQLITE_OK) << text;
  }
  // Takes the line as plain text: each character with a meaning in a regex gets a backslash, so
  // "+Inf" is searched as "\+Inf", and a pattern for the log's date and time goes in front. It
  // waits for the line, since standard error is a separate channel from the reply and may be read
  // later.
  void ExpectLogged(const std::string& line) {
    EXPECT_TRUE(server_->WaitForStderrLine(
        std::regex("\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d " +
                   std::regex_replace(line, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)"))))
        << server_->Stderr();
  }
  // Gives the test a vehicle with id 1 that runs on fuel 0, Diesel. Call it before anything else
  // creates a vehicle, or the paths and vehicle_id values that say 1 name another row.
  void AddVan() {
    ASSERT_EQ(Call("POST", "/api/vehicles", R"({"name":"Van","fuel_id":0})").status, 201);
  }
};

// The query string has no effect on the reply, and the access line expected at the end names the
// path without it.
TEST_F(ApiTest, ListsTheSeededFuels) {
  Response r = Call("GET", "/api/fuels?ignored=1");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.Header("Content-Type"), "application/json");
  EXPECT_EQ(r.Header("Access-Control-Allow-Origin"), "*");
  // Fuel ids start at 0, so 0 is a real choice and must not be taken for "no fuel" anywhere. The
  // whole body is compared, which also fixes the order of the members and the closing newline.
  EXPECT_EQ(r.body,
            R"({"data":[{"id":0,"name":"Diesel","unit":"L"},{"id":1,"name":"Benzin","unit":"L"},)"
            R"({"id":2,"name":"LPG","unit":"L"},{"id":3,"name":"CNG","unit":"L"},)"
            R"({"id":4,"name":"Strom","unit":"kWh"}],"success":true})"
            "\n");
  EXPECT_TRUE(server_->WaitForStderrLine(AccessLine("GET", "/api/fuels", 200)));
}

struct CreateCase {
  // Becomes part of the test's name, so it must be unique in the suite and hold only letters,
  // digits and underscores.
  std::string name;
  std::string body;
  int status;
  std::string data;  // the "data" object, or the error message
};
// GoogleTest finds this through the parameter's namespace and prints the case by name. Without it,
// a failure would show the struct as raw bytes.
void PrintTo(const CreateCase& c, std::ostream* os) { *os << c.name; }

class CreateVehicle : public ApiTest, public testing::WithParamInterface<CreateCase> {};
// Each case posts one body to an empty store. The expected text is pasted into the JSON as it
// stands, so an error message here must not contain characters that JSON escapes.
TEST_P(CreateVehicle, AnswersAsTheBodyRulesSay) {
  const CreateCase& c = GetParam();
  Response r = Call("POST", "/api/vehicles", c.body);
  EXPECT_EQ(r.status, c.status);
  if (c.status == 201) {
    EXPECT_EQ(r.body, R"({"data":)" + c.data + R"(,"success":true})" + "\n");
  } else {
    EXPECT_EQ(r.body, R"({"error":")" + c.data + "\"}\n");
    // A refusal must also leave nothing behind: the list is still empty after the 400.
    EXPECT_EQ(Call("GET", "/api/vehicles").body, "{\"data\":[],\"total\":0}\n");
  }
}
// The end of each created vehicle's object. The creation reply carries both times as empty
// strings; the real ones appear when the vehicle is read back.
const std::string kTail = R"("created_at":"","updated_at":""})";
// Number fields take loose forms: fuel_id "2" and 2.9 both give 2, and true gives 1. In EveryField
// a weight of "0" wins over a weight_kg of 1500, while a power of 85 wins over a power_kw of 0.
// Unreadable optional values such as "inf" or "12,5" are dropped or become 0, but an unreadable
// fuel_id is refused. When several things are wrong, the order counts: a missing name is reported
// before the fuel, and a description of 10001 characters before a year of 1e300.
INSTANTIATE_TEST_SUITE_P(
    Cases, CreateVehicle,
    testing::Values(
        CreateCase{"FuelZeroAsNumber", R"({"name":"Van","fuel_id":0})", 201,
                   R"({"id":1,"name":"Van","current_odometer":0,"fuel_id":0,)" + kTail},
        CreateCase{"FuelAsText", R"({"name":"Van","fuel_id":"2"})", 201,
                   R"({"id":1,"name":"Van","current_odometer":0,"fuel_id":2,)" + kTail},
        CreateCase{"FuelFractionCut", R"({"name":"Van","fuel_id":2.9})", 201,
                   R"({"id":1,"name":"Van","current_odometer":0,"fuel_id":2,)" + kTail},
        CreateCase{"FuelTrue", R"({"name":"Van","fuel_id":true})", 201,
                   R"({"id":1,"name":"Van","current_odometer":0,"fuel_id":1,)" + kTail},
        CreateCase{
            "EveryField",
            R"({"name":"Bus <1>","manufacturer":12,"model":true,"year":"2019",)"
            R"("description":"","plate":"","license_plate":"AB-1","purchase_date":"2020-05-01",)"
            R"("weight":"0","weight_kg":1500,"power_kw":0,"power":85,"max_odometer":"1e6",)"
            R"("current_odometer":"12.5","fuel_id":"4"})",
            201,
            R"({"id":1,"name":"Bus \u003c1\u003e","manufacturer":"12","model":"true",)"
            R"("year":2019,"license_plate":"AB-1","purchase_date":"2020-05-01","weight_kg":0,)"
            R"("power_kw":85,"max_odometer":1000000,"current_odometer":12.5,"fuel_id":4,)" +
                kTail},
        CreateCase{
            "LooseValuesDropped",
            R"({"name":"Van","fuel_id":1,"manufacturer":0,"model":[],"weight":"inf",)"
            R"("current_odometer":"12,5","power_kw":"0"})",
            201, R"({"id":1,"name":"Van","power_kw":0,"current_odometer":0,"fuel_id":1,)" + kTail},
        CreateCase{"CapitalKeysAndTrailingText", R"({"NAME":"Van","FUEL_ID":3} trailing)", 201,
                   R"({"id":1,"name":"Van","current_odometer":0,"fuel_id":3,)" + kTail},
        CreateCase{"FuelAsWord", R"({"name":"Van","fuel_id":"two"})", 400, "fuel_id is required"},
        CreateCase{"FuelNull", R"({"name":"Van","fuel_id":null})", 400, "fuel_id is required"},
        CreateCase{"FuelList", R"({"name":"Van","fuel_id":[1]})", 400, "fuel_id is required"},
        CreateCase{"FuelMissing", R"({"name":"Van"})", 400, "fuel_id is required"},
        CreateCase{"NameMissingBeforeFuel", R"({"fuel_id":1})", 400, "name is required"},
        CreateCase{"NullBody", "null", 400, "name is required"},
        CreateCase{"NameNull", R"({"name":null,"fuel_id":1})", 400, "name is required"},
        CreateCase{"EmptyBody", "", 400, "invalid JSON body"},
        CreateCase{"ListBody", "[]", 400, "invalid JSON body"},
        CreateCase{"NameNumber", R"({"name":5,"fuel_id":1})", 400, "invalid JSON body"},
        CreateCase{"HugeNumberInAField", R"({"name":"Van","fuel_id":1,"year":1e400})", 400,
                   "invalid JSON body"},
        // Figures are bounded like an entry's: a magnitude up to 1e12, named by their key.
        CreateCase{"FiguresAtTheBound",
                   R"({"name":"Van","fuel_id":1,"year":-1e12,"weight":"1e12","power":1e12,)"
                   R"("max_odometer":"1e12","current_odometer":-1e12})",
                   201,
                   R"({"id":1,"name":"Van","year":-1000000000000,"weight_kg":1000000000000,)"
                   R"("power_kw":1000000000000,"max_odometer":1000000000000,)"
                   R"("current_odometer":-1000000000000,"fuel_id":1,)" +
                       kTail},
        CreateCase{"HugeYear", R"({"name":"Van","fuel_id":1,"year":1e300})", 400, "invalid year"},
        CreateCase{"HugeYearText", R"({"name":"Van","fuel_id":1,"year":"1000000000001"})", 400,
                   "invalid year"},
        CreateCase{"HugeWeight", R"({"name":"Van","fuel_id":1,"weight":"1e13"})", 400,
                   "invalid weight"},
        CreateCase{"HugePowerKw", R"({"name":"Van","fuel_id":1,"power_kw":1e308})", 400,
                   "invalid power_kw"},
        CreateCase{"HugePower", R"({"name":"Van","fuel_id":1,"power":"-1e308"})", 400,
                   "invalid power"},
        CreateCase{"HugeMaxOdometer", R"({"name":"Van","fuel_id":1,"max_odometer":1e308})", 400,
                   "invalid max_odometer"},
        CreateCase{"HugeCurrentOdometer",
                   R"({"name":"Van","fuel_id":1,"current_odometer":"1.5e12"})", 400,
                   "invalid current_odometer"},
        CreateCase{"TextLimitsComeFirst",
                   R"({"name":"Van","fuel_id":1,"year":1e300,"description":")" +
                       std::string(10001, 'd') + R"("})",
                   400, "description too long"}),
    [](const auto& info) { return info.param.name; });

// Reading back differs from the creation reply: the day 2020-05-01 comes out as midnight UTC, both
// times are filled in, and the fuel is included as an object. The year 0 was given, so it is kept
// and shown.
TEST_F(ApiTest, CreatedVehicleReadsBackInTheStoresForms) {
  Call("POST", "/api/vehicles",
       R"({"name":"Van","fuel_id":0,"purchase_date":"2020-05-01","year":0})");
  Response r = Call("GET", "/api/vehicles/1");
  EXPECT_EQ(r.status, 200);
  std::smatch m;
  // The times can't be known beforehand, so the pattern captures created_at and requires
  // updated_at to equal it through \1. The raw strings use the delimiter "re" because the pattern
  // itself contains a parenthesis followed by a quote, which would end a plain raw string.
  ASSERT_TRUE(std::regex_match(
      r.body, m,
      std::regex(
          R"re(\{"data":\{"id":1,"name":"Van","year":0,"purchase_date":"2020-05-01T00:00:00Z",)re"
          R"re("current_odometer":0,"fuel_id":0,"created_at":"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)",)re"
          R"re("updated_at":"\1","fuel":\{"id":0,"name":"Diesel","unit":"L"\}\},"success":true\}\n)re")))
      << r.body;
}

// The number 42 passes the body rules, which don't look the fuel up; the store's foreign key is
// what refuses it. The client gets a general message, and the cause goes to the log only.
TEST_F(ApiTest, CreationThatTheStoreRefusesIsA500WithALogLine) {
  Response r = Call("POST", "/api/vehicles", R"({"name":"Van","fuel_id":42})");
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.body, "{\"error\":\"failed to create vehicle\"}\n");
  ExpectLogged("error creating vehicle: FOREIGN KEY constraint failed");
  EXPECT_TRUE(server_->WaitForStderrLine(AccessLine("POST", "/api/vehicles", 500)));
}

TEST_F(ApiTest, GetVehicleReadsTheIdFromThePath) {
  AddVan();
  // Written by SQL because the API requires a fuel_id and the test needs a chosen id. With id 7,
  // the forms 007 and +7 can be told apart from the van's 1.
  Sql("INSERT INTO vehicles (id, name, fuel_id) VALUES (7, 'Seven', NULL)");
  for (std::string target : {"/api/vehicles/007", "/api/vehicles/+7"}) {
    Response r = Call("GET", target);
    EXPECT_EQ(r.status, 200) << target;
    EXPECT_NE(r.body.find(R"("id":7,"name":"Seven")"), std::string::npos) << r.body;
  }
  // Vehicle 1 exists, so the last two targets would find it if the trailing slash or the decoded
  // blank in "%201" were ignored. Both must be refused instead.
  for (std::string target : {"/api/vehicles/abc", "/api/vehicles/1/", "/api/vehicles/%201"}) {
    Response r = Call("GET", target);
    EXPECT_EQ(r.status, 400) << target;
    EXPECT_EQ(r.body, "{\"error\":\"invalid vehicle ID\"}\n");
  }
  // These are well-formed numbers that match no row, so the answer is 404 and not the 400 of an
  // unreadable id.
  for (std::string target : {"/api/vehicles/999", "/api/vehicles/-1"}) {
    Response r = Call("GET", target);
    EXPECT_EQ(r.status, 404) << target;
    EXPECT_EQ(r.body, "{\"error\":\"vehicle not found\"}\n");
  }
}

TEST_F(ApiTest, VehicleWhoseFuelRowIsMissingHasNoFuel) {
  Sql("INSERT INTO vehicles (name, fuel_id) VALUES ('Orphan', 99)");
  Response r = Call("GET", "/api/vehicles/1");
  EXPECT_EQ(r.status, 200);
  // The colon belongs to the search: it asks for the member "fuel" itself, while fuel_id must
  // still be there, as the next check shows.
  EXPECT_EQ(r.body.find("\"fuel\":"), std::string::npos);
  EXPECT_NE(r.body.find("\"fuel_id\":99"), std::string::npos);
  EXPECT_EQ(Call("GET", "/api/vehicles").body,
            R"({"data":[{"id":1,"name":"Orphan","fuel_id":99,"current_odometer":0}],"total":1})"
            "\n");
}

TEST_F(ApiTest, VehicleListFiltersAndPages) {
  // Posted in this order to an empty store, the vehicles get the ids 1, 2 and 3 that the queries
  // below expect.
  for (const char* body : {R"({"name":"Old Van","fuel_id":0,"manufacturer":"Ford","year":2020})",
                           R"({"name":"abc","fuel_id":1,"plate":"AB-123"})",
                           R"({"name":"Car","fuel_id":4,"power":"85.5","model":"e"})"}) {
    ASSERT_EQ(Call("POST", "/api/vehicles", body).status, 201);
  }
  struct Query {
    std::string target;
    // Ids in the order of the reply, joined by commas; empty when no vehicle is listed.
    std::string ids;
    // Counts the matches before paging: limit=1 with offset=1 lists only vehicle 2, yet the total
    // is 3.
    int total;
  };
  // The name filter ignores case and passes wildcards through: a_c finds "abc", and %25, a decoded
  // percent sign, matches all three. The plate filter is exact, so ab-123 misses AB-123. A year of
  // 2020abc is read as 2020. In a query, %2B1 decodes to +1 and limits to one, but a bare +
  // decodes to a blank, and that limit is ignored. Limits of zero or too large for an integer and
  // a negative offset don't restrict the list either.
  for (const Query& q : std::vector<Query>{
           {"/api/vehicles", "1,2,3", 3},
           {"/api/vehicles?name=VAN", "1", 1},
           {"/api/vehicles?name=a_c", "2", 1},
           {"/api/vehicles?name=%25", "1,2,3", 3},
           {"/api/vehicles?name=%27%3B--", "", 0},
           {"/api/vehicles?license_plate=ab-123", "", 0},
           {"/api/vehicles?year=2020abc&fuel_id=abc", "1", 1},
           {"/api/vehicles?limit=1&offset=1", "2", 3},
           {"/api/vehicles?limit=%2B1", "1", 3},
           {"/api/vehicles?limit=+1", "1,2,3", 3},
           {"/api/vehicles?limit=0&offset=-3", "1,2,3", 3},
           {"/api/vehicles?limit=99999999999999999999", "1,2,3", 3},
           {"/api/vehicles?offset=10", "", 3},
       }) {
    Response r = Call("GET", q.target);
    ASSERT_EQ(r.status, 200) << q.target;
    std::string ids;
    static const std::regex kId(R"re(\{"id":(\d+))re");
    // The iterator refers to r.body and kId without copying them, so both must outlive the loop.
    for (std::sregex_iterator it(r.body.begin(), r.body.end(), kId), end; it != end; ++it) {
      if (!ids.empty()) ids += ',';
      ids += (*it)[1].str();
    }
    EXPECT_EQ(ids, q.ids) << q.target;
    // The closing brace makes the number match whole; without it, a total of 1 would also be found
    // in 10.
    EXPECT_NE(r.body.find("\"total\":" + std::to_string(q.total) + "}"), std::string::npos)
        << q.target << " " << r.body;
  }
  EXPECT_EQ(Call("GET", "/api/vehicles?name=Car").body,
            R"({"data":[{"id":3,"name":"Car","model":"e","fuel_name":"Strom","fuel_id":4,)"
            R"("power_kw":85.5,"current_odometer":0}],"total":1})"
            "\n");
}

// A substring filter is held to its member's text limit (200 characters): longer ones, up
// to those beyond SQLite's pattern length, are refused instead of failing the store.
TEST_F(ApiTest, VehicleSubstringFilterAboveItsLimitIsRefused) {
  // Repeats a unit of several characters, which std::string's count constructor can't do. "%C3%BC"
  // is one letter: two bytes in UTF-8, six characters in the URL.
  auto repeat = [](std::string_view unit, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += unit;
    return text;
  };
  const std::string name(200, 'n');
  ASSERT_EQ(Call("POST", "/api/vehicles", R"({"fuel_id":1,"name":")" + name + "\"}").status, 201);
  EXPECT_NE(Call("GET", "/api/vehicles?name=" + name).body.find("\"total\":1}"), std::string::npos);
  // 200 characters of two bytes each are within the limit.
  EXPECT_EQ(Call("GET", "/api/vehicles?model=" + repeat("%C3%BC", 200)).status, 200);
  struct Query {
    std::string target;
    std::string error;
  };
  // The limit counts characters, not bytes or URL length: 201 letters of two bytes are one too
  // many, though 200 of them, 400 bytes, passed above. Both the vehicle list and the summaries
  // apply it.
  for (const Query& q : std::vector<Query>{
           {"/api/vehicles?name=" + name + "n", "name too long"},
           {"/api/vehicles?manufacturer=" + std::string(60000, 'm'), "manufacturer too long"},
           {"/api/vehicles?model=" + repeat("%C3%BC", 201), "model too long"},
           {"/api/vehicle-summaries?manufacturer=" + std::string(60000, 'm'),
            "manufacturer too long"},
           {"/api/vehicle-summaries?name=" + name + "n", "name too long"},
       }) {
    Response r = Call("GET", q.target);
    // Failures are labelled with the expected error, since a target here can run to 60,000
    // characters.
    EXPECT_EQ(r.status, 400) << q.error;
    EXPECT_EQ(r.body, R"({"error":")" + q.error + "\"}\n");
  }
}

// With no entries the list is [] and not null, and all four types still appear in the summary with
// 0.
TEST_F(ApiTest, EmptyLogListHasZeroSummaryAndEmptyList) {
  Response r = Call("GET", "/api/logs");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body,
            R"({"cost_summary":{"tankung":0,"wartung":0,"reparatur":0,"notiz":0},"data":[],)"
            R"("success":true,"total":0})"
            "\n");
}

TEST_F(ApiTest, MinimalEntryTakesTheDefaults) {
  AddVan();
  Response r = Call("POST", "/api/logs", R"({"vehicle_id":"1","log_type":"tankung"})");
  EXPECT_EQ(r.status, 201);
  // Without a datetime the server fills one in, so only its shape can be checked. No fuel was
  // given, and so neither fuel_id nor unit appears in the reply.
  EXPECT_TRUE(std::regex_match(
      r.body, std::regex(R"(\{"data":\{"id":1,"vehicle_id":1,"log_type":"tankung","odometer":0,)"
                         R"("datetime":"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d","cost":0,"quantity":0,)"
                         R"("note":"","created_at":""\},"success":true\}\n)")))
      << r.body;
  EXPECT_TRUE(server_->WaitForStderrLine(AccessLine("POST", "/api/logs", 201)));
}

// Texts are read as numbers where possible: "1_000" gives 1000 and "1e1" gives 10, while a cost of
// "12,5" becomes 0 without an error. The unit sent is overruled by the fuel's own: fuel 4 is
// measured in kWh, so "L" is replaced.
TEST_F(ApiTest, EntryReadsNumberTextsAndReplacesTheUnit) {
  AddVan();
  Response r = Call("POST", "/api/logs",
                    R"({"vehicle_id":"+1","log_type":"tankung","fuel_id":"4","unit":"L",)"
                    R"("odometer":"1_000","cost":"12,5","quantity":"1e1","note":"<full>",)"
                    R"("datetime":"2024-05-01T10:00"})");
  EXPECT_EQ(r.status, 201);
  EXPECT_EQ(r.body,
            R"({"data":{"id":1,"vehicle_id":1,"fuel_id":4,"log_type":"tankung","odometer":1000,)"
            R"("datetime":"2024-05-01T10:00","cost":0,"quantity":10,"unit":"kWh",)"
            R"("note":"\u003cfull\u003e","created_at":""},"success":true})"
            "\n");
  // An unknown log_type is accepted, and an unreadable fuel_id is left out instead of refused. The
  // odometer "inf" must not move the vehicle's reading, which stays at the 1000 of the first
  // entry.
  Response other = Call("POST", "/api/logs",
                        R"({"vehicle_id":"1","log_type":"Fuel","fuel_id":"abc","odometer":"inf"})");
  EXPECT_EQ(other.status, 201);
  EXPECT_EQ(other.body.find("fuel_id"), std::string::npos);
  EXPECT_NE(Call("GET", "/api/vehicles/1").body.find("\"current_odometer\":1000,"),
            std::string::npos);
}

struct LogFailure {
  std::string name;
  std::string body;
  int status;
  std::string message;
  std::string logged;  // the standard-log line, if any
};
void PrintTo(const LogFailure& c, std::ostream* os) { *os << c.name; }
class CreateLogFailure : public ApiTest, public testing::WithParamInterface<LogFailure> {};
// Checks the reply and then both places an entry would leave a trace: the log list and the
// vehicle's odometer. UnknownFuel sends an odometer of 5 for the existing vehicle, so a
// half-finished write would show up as a reading of 5.
TEST_P(CreateLogFailure, AnswersAndStoresNothing) {
  AddVan();
  const LogFailure& c = GetParam();
  Response r = Call("POST", "/api/logs", c.body);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.body, "{\"error\":\"" + c.message + "\"}\n");
  if (!c.logged.empty()) ExpectLogged(c.logged);
  EXPECT_NE(Call("GET", "/api/logs").body.find("\"total\":0}"), std::string::npos);
  EXPECT_NE(Call("GET", "/api/vehicles/1").body.find("\"current_odometer\":0,"), std::string::npos);
}
// Here vehicle_id must be a JSON text, so the number 1 fails as a malformed body, and the text "
// 1" fails later as an invalid id. The log lines show how far the last two got: an unknown fuel
// stops at the lookup of its unit, an unknown vehicle only at the insert.
INSTANTIATE_TEST_SUITE_P(
    Cases, CreateLogFailure,
    testing::Values(
        LogFailure{"VehicleAsNumber", R"({"vehicle_id":1,"log_type":"notiz"})", 400,
                   "invalid JSON body", ""},
        LogFailure{"NotJson", "vehicle_id=1", 400, "invalid JSON body", ""},
        LogFailure{"MissingType", R"({"vehicle_id":"1"})", 400,
                   "vehicle_id and log_type are required", ""},
        LogFailure{"BlankVehicle", R"({"vehicle_id":" 1","log_type":"notiz"})", 400,
                   "invalid vehicle_id", ""},
        LogFailure{"UnknownFuel",
                   R"({"vehicle_id":"1","log_type":"tankung","fuel_id":"99","odometer":"5"})", 500,
                   "failed to create log",
                   "error creating log: get fuel unit: sql: no rows in result set"},
        LogFailure{"UnknownVehicle", R"({"vehicle_id":"2","log_type":"notiz","odometer":"5"})", 500,
                   "failed to create log",
                   "error creating log: insert log: FOREIGN KEY constraint failed"}),
    [](const auto& info) { return info.param.name; });

TEST_F(ApiTest, LogListShowsConsumptionSummaryAndStoredForms) {
  AddVan();
  for (
      const char* body : {
          R"({"vehicle_id":"1","log_type":"tankung","fuel_id":"0","odometer":"10000","quantity":"40","cost":"70","datetime":"2024-05-01 10:00:00"})",
          R"({"vehicle_id":"1","log_type":"wartung","odometer":"10300","cost":"150.5","datetime":"2024-05-10"})",
          R"({"vehicle_id":"1","log_type":"tankung","fuel_id":"0","odometer":"10800","quantity":"36","cost":"60","datetime":"1717200000"})",
      }) {
    ASSERT_EQ(Call("POST", "/api/logs", body).status, 201);
  }
  // The filter reads 1abc as 1. The limit cuts only the listed entries: the summary still adds the
  // first refuel, 70 + 60 = 130, and the total stays 3.
  Response r = Call("GET", "/api/logs?vehicle_id=1abc&limit=2");
  ASSERT_EQ(r.status, 200);
  // Newest first. The consumption counts from the entry before, whatever its type: 36 L over 10800
  // - 10300 = 500 km gives 7.20, where counting from the refuel at 10000 would give 4.50. The
  // datetime sent as 1717200000 is shown as the time it stands for, 2024-06-01.
  EXPECT_TRUE(std::regex_match(
      r.body,
      std::regex(
          R"(\{"cost_summary":\{"tankung":130,"wartung":150.5,"reparatur":0,"notiz":0\},"data":\[)"
          R"(\{"id":3,"vehicle_id":1,"fuel_id":0,"log_type":"tankung","odometer":10800,)"
          R"("datetime":"2024-06-01T00:00:00Z","cost":60,"quantity":36,"unit":"L","note":"",)"
          R"("created_at":"[-0-9T:]+Z","vehicle_name":"Van","fuel":\{"id":0,"name":"Diesel",)"
          R"("unit":"L"\},"consumption_per_100km":"7.20 L/100km"\},)"
          R"(\{"id":2,"vehicle_id":1,"log_type":"wartung","odometer":10300,)"
          R"("datetime":"2024-05-10T00:00:00Z","cost":150.5,"quantity":0,"note":"",)"
          R"("created_at":"[-0-9T:]+Z","vehicle_name":"Van"\}\],"success":true,"total":3\}\n)")))
      << r.body;

  // Only one of the two refuels is counted, although both show dates within the range. This fits a
  // comparison of the stored texts, in which "1717200000" sorts before "2024-05-01".
  Response refuels = Call("GET", "/api/logs?log_type=tankung&date_from=2024-05-01&date_to=2024-12");
  EXPECT_NE(refuels.body.find("\"total\":1}"), std::string::npos) << refuels.body;
}

TEST_F(ApiTest, ConsumptionReport) {
  AddVan();
  for (
      const char* body : {
          R"({"vehicle_id":"1","log_type":"tankung","odometer":"10000","quantity":"50","datetime":"2024-01-01"})",
          R"({"vehicle_id":"1","log_type":"tankung","odometer":"10500","quantity":"35","datetime":"2024-02-01"})",
          R"({"vehicle_id":"1","log_type":"tankung","odometer":"11000","quantity":"40","datetime":"2024-03-01"})",
      }) {
    ASSERT_EQ(Call("POST", "/api/logs", body).status, 201);
  }
  // The first refuel only sets the starting reading: 35 + 40 = 75 L over 11000 - 10000 = 1000 km
  // gives 7.5. The entries name no fuel, so the name and unit are those of the vehicle's fuel.
  EXPECT_EQ(Call("GET", "/api/vehicles/1/consumption").body,
            R"({"data":{"vehicle_id":1,"vehicle_name":"Van","fuel_name":"Diesel","fuel_unit":"L",)"
            R"("total_fuel":75,"total_distance":1000,"average_consumption":7.5,)"
            R"("consumption_unit":"L/100km"},"success":true})"
            "\n");
  // From February on, the refuel at 10500 becomes the starting point, leaving 40 L over 500 km,
  // which is 8. An empty date_to sets no bound and is not repeated in the reply.
  EXPECT_EQ(Call("GET", "/api/vehicles/1/consumption?date_from=2024-02-01&date_to=").body,
            R"({"data":{"vehicle_id":1,"vehicle_name":"Van","fuel_name":"Diesel","fuel_unit":"L",)"
            R"("total_fuel":40,"total_distance":500,"average_consumption":8,)"
            R"("consumption_unit":"L/100km","period_from":"2024-02-01"},"success":true})"
            "\n");
  Response bad = Call("GET", "/api/vehicles/abc/consumption");
  EXPECT_EQ(bad.status, 400);
  EXPECT_EQ(bad.body, "{\"error\":\"invalid vehicle ID\"}\n");
  // A vehicle that doesn't exist is a 500 on this route, unlike the 404 of /api/vehicles/999.
  Response missing = Call("GET", "/api/vehicles/999/consumption");
  EXPECT_EQ(missing.status, 500);
  EXPECT_EQ(missing.body, "{\"error\":\"failed to get consumption data\"}\n");
  ExpectLogged("error getting consumption: sql: no rows in result set");
}

TEST_F(ApiTest, OverflowingCostSumIsA500NotAnEmptySuccess) {
  AddVan();
  // Each cost is a finite double, but their sum, 3.4e308, is beyond the largest one, about
  // 1.8e308, and becomes infinity. SQL writes them because they lie far above the bound of 1e12
  // for an entry's figures.
  Sql("INSERT INTO logs (vehicle_id, log_type, odometer, datetime, cost, quantity) VALUES "
      "(1, 'tankung', 0, '2024-01-01', 1.7e308, 0), (1, 'tankung', 0, '2024-01-02', 1.7e308, 0)");
  Response r = Call("GET", "/api/logs");
  // JSON has no form for infinity, so encoding fails. The client can see a 500 only if the status
  // is sent after the encoding has succeeded or failed.
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.body, "{\"error\":\"failed to encode response\"}\n");
  ExpectLogged("error encoding JSON response: json: unsupported value: +Inf");
}

}  // namespace
}  // namespace e2e
