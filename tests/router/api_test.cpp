// The API handler as New builds it, over a fresh store: every route reaches its own
// endpoint through WithDB, CORS and Logging.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>

#include "db/database.h"
#include "middleware/chain.h"
#include "router/router.h"

namespace router {
namespace {

// Holds one complete API handler over its own database file. Serve sends a request straight into
// the handler without a socket and hands back the recorded reply together with what was logged.
class RouterApi : public testing::Test {
 protected:
  void SetUp() override {
    path_ = testing::TempDir() + "velumo_router_api_" + std::to_string(::getpid()) + ".db";
    // Removes what an earlier run under the same process id may have left, so the store starts
    // empty.
    Cleanup();
    testing::internal::CaptureStderr();  // the schema runner's lines
    auto opened = db::NewDatabase(path_);
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(opened.ok()) << opened.error().message;
    database_ = std::move(opened).value();
    api_ = New(*database_, {});  // no Host, no Origin: the site guard lets every request by
  }
  void TearDown() override {
    // Releases the database before its files are deleted.
    database_.reset();
    Cleanup();
  }
  void Cleanup() {
    // SQLite keeps its rollback journal, write-ahead log and shared memory beside the database
    // under these suffixes. A stale one must not meet a new database of the same name. Removing a
    // file that is not there is no error.
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
      std::filesystem::remove(path_ + suffix);
    }
  }

  // Serves one request; the access log's output lands in `log`.
  middleware::RecordingWriter Serve(const std::string& method, const std::string& path,
                                    const std::string& body, std::string& log) {
    middleware::Request r;
    r.method = method;
    r.path = path;
    r.body = body;
    middleware::RecordingWriter w;
    // Capturing only around the call keeps other output out of the log text.
    testing::internal::CaptureStderr();
    api_(w, r);
    log = testing::internal::GetCapturedStderr();
    return w;
  }

  std::string path_;
  std::unique_ptr<db::Database> database_;
  middleware::Handler api_;
};

TEST_F(RouterApi, PreflightIsAnsweredBeforeRoutingAndLogging) {
  std::string log;
  // The path has no route, yet the reply is 200 with an empty body, so the CORS layer answers
  // before the router is asked. The empty log shows that it also sits outside the logging layer.
  middleware::RecordingWriter w = Serve("OPTIONS", "/api/nothing", "", log);
  EXPECT_EQ(w.status, 200);
  EXPECT_EQ(w.body, "");
  EXPECT_EQ(w.headers.fields.size(), 4u);
  EXPECT_NE(middleware::GetHeader(w.headers, "Access-Control-Max-Age"), nullptr);
  EXPECT_EQ(log, "");
}

struct ApiCase {
  std::string name;
  std::string method;
  std::string path;
  std::string body;
  int want_status;
  std::string want_body_start;  // enough of the reply to tell the endpoints apart
};
// GoogleTest calls this to print a parameter, so failures show the case name instead of raw bytes.
void PrintTo(const ApiCase& c, std::ostream* os) { *os << c.name; }

// Adds the parameter through WithParamInterface because RouterApi already derives from
// testing::Test; TestWithParam would bring in a second copy of that base.
class RouterApiRoutes : public RouterApi, public testing::WithParamInterface<ApiCase> {};

TEST_P(RouterApiRoutes, ReachesTheRouteEndpointWithCorsAndAnAccessLine) {
  const ApiCase& c = GetParam();
  std::string log;
  middleware::RecordingWriter w = Serve(c.method, c.path, c.body, log);
  EXPECT_EQ(w.status, c.want_status);
  EXPECT_EQ(w.body.substr(0, c.want_body_start.size()), c.want_body_start) << w.body;
  const std::string* origin = middleware::GetHeader(w.headers, "Access-Control-Allow-Origin");
  ASSERT_NE(origin, nullptr);
  EXPECT_EQ(*origin, "*");
  // The trailing space ends the path, so "/api/vehicles" is not found inside a line for
  // "/api/vehicles/999".
  std::string access = "[" + c.method + "] " + c.path + " ";
  std::string status = " ";
  status += std::to_string(c.want_status) + " ";
  // Takes the last such line and looks for the status only after it, so a number logged earlier
  // cannot satisfy the check. The spaces around the status keep it from matching part of a longer
  // number.
  size_t at = log.rfind(access);
  ASSERT_NE(at, std::string::npos) << log;
  EXPECT_NE(log.find(status, at + access.size()), std::string::npos) << log;
}

// The store holds no vehicles or logs, so the replies differ by endpoint: id 999 is a 404 for a
// vehicle but a 500 for its consumption. A "null" body gets as far as the check for required
// fields. A slash after a final id empties the id and gives 400, while one after "consumption"
// changes nothing. A known path with an unserved method gets the same plain 404 as an unknown
// path.
INSTANTIATE_TEST_SUITE_P(
    Cases, RouterApiRoutes,
    testing::Values(
        ApiCase{"ListFuels", "GET", "/api/fuels", "", 200, "{\"data\":[{"},
        ApiCase{"CreateVehicle", "POST", "/api/vehicles", "null", 400,
                "{\"error\":\"name is required\"}\n"},
        ApiCase{"ListVehicles", "GET", "/api/vehicles/", "", 200, "{\"data\":[],"},
        ApiCase{"Consumption", "GET", "/api/vehicles/999/consumption", "", 500,
                "{\"error\":\"failed to get consumption data\"}\n"},
        ApiCase{"GetVehicle", "GET", "/api/vehicles/999", "", 404,
                "{\"error\":\"vehicle not found\"}\n"},
        ApiCase{"GetVehicleTextId", "GET", "/api/vehicles/abc", "", 400,
                "{\"error\":\"invalid vehicle ID\"}\n"},
        ApiCase{"GetVehicleTrailingSlash", "GET", "/api/vehicles/999/", "", 400,
                "{\"error\":\"invalid vehicle ID\"}\n"},
        ApiCase{"ConsumptionTrailingSlash", "GET", "/api/vehicles/999/consumption/", "", 500,
                "{\"error\":\"failed to get consumption data\"}\n"},
        ApiCase{"CreateLog", "POST", "/api/logs", "null", 400,
                "{\"error\":\"vehicle_id and log_type are required\"}\n"},
        ApiCase{"ListLogs", "GET", "/api/logs", "", 200, "{\"cost_summary\":{"},
        ApiCase{"GetLog", "GET", "/api/logs/999", "", 404, "{\"error\":\"log not found\"}\n"},
        ApiCase{"UpdateLog", "PUT", "/api/logs/x", "", 400, "{\"error\":\"invalid log ID\"}\n"},
        ApiCase{"DeleteLog", "DELETE", "/api/logs/999", "", 404, "{\"error\":\"log not found\"}\n"},
        ApiCase{"UpdateVehicle", "PUT", "/api/vehicles/999", "null", 400,
                "{\"error\":\"name is required\"}\n"},
        ApiCase{"DeleteVehicle", "DELETE", "/api/vehicles/999", "", 404,
                "{\"error\":\"vehicle not found\"}\n"},
        ApiCase{"UnservedMethod", "DELETE", "/api/vehicles", "", 404, "404 page not found\n"},
        ApiCase{"UnknownPath", "GET", "/api/nothing", "", 404, "404 page not found\n"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace router
