// Requests a hostile client on the same network could send, each answered without
// breaking the logbook for everyone else: after every one of them a listing still
// answers 200 and nothing refused has been stored.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <regex>
#include <string>

#include "server/http_client.h"
#include "server/server_process.h"

namespace e2e {
namespace {

std::string Post(std::string_view target, std::string_view body, std::string_view extra = "") {
  return PostText(target, body, std::string(extra) + "Content-Type: application/json\r\n");
}

std::string LogBody(std::string_view members) {
  return R"({"vehicle_id":"1","log_type":"tankung",)" + std::string(members) + "}";
}

// A vehicle body whose `key` holds `count` copies of `unit`.
std::string VehicleWith(std::string_view key, size_t count, std::string_view unit = "<") {
  std::string value;
  for (size_t i = 0; i < count; ++i) value += unit;
  std::string body = R"({"fuel_id":1)";
  if (key != "name") body += R"(,"name":"Van")";
  return body + ",\"" + std::string(key) + "\":\"" + value + "\"}";
}

// A body of exactly `size` bytes: a vehicle whose name fills the rest.
std::string BodyOfSize(size_t size) {
  std::string body = VehicleWith("name", 0);
  return VehicleWith("name", size - body.size());
}

std::string Chunked(std::string_view target, size_t chunks, size_t chunk_size) {
  std::string raw = RequestText("POST", target, "Transfer-Encoding: chunked\r\n");
  char size_line[32];
  std::snprintf(size_line, sizeof size_line, "%zx\r\n", chunk_size);
  for (size_t i = 0; i < chunks; ++i) raw += size_line + std::string(chunk_size, ' ') + "\r\n";
  return raw + "0\r\n\r\n";
}

// A POST framed by `coding`, whose "body" is a second request that must never be served.
std::string Smuggling(std::string_view coding, std::string_view version = "HTTP/1.1") {
  const std::string inner = "GET /api/smuggled HTTP/1.1\r\nHost: a\r\n\r\n";
  return "POST /api/logs " + std::string(version) +
         "\r\nHost: a\r\nTransfer-Encoding: " + std::string(coding) + "\r\n\r\n" + inner;
}

// A GET of `target` whose header (request line, Host and `fields` more fields, blank line)
// has exactly `size` bytes; the fields share the padding evenly.
std::string HeaderOfSize(std::string_view target, size_t fields, size_t size) {
  std::string names;
  for (size_t i = 0; i < fields; ++i) names += "X-F" + std::to_string(i) + ": \r\n";
  const size_t padding = size - RequestText("GET", target, names).size();
  std::string extra;
  for (size_t i = 0; i < fields; ++i) {
    const size_t share = padding / fields + (i < padding % fields ? 1 : 0);
    extra += "X-F" + std::to_string(i) + ": " + std::string(share, 'a') + "\r\n";
  }
  return RequestText("GET", target, extra);
}

std::string Error(std::string_view message) {
  return R"({"error":")" + std::string(message) + "\"}\n";
}

const std::string kBadRequest = "400 Bad Request";
const std::string kHeaderTooLarge = "431 Request Header Fields Too Large";
constexpr size_t kKiB = 1024;

struct HostileCase {
  std::string name;
  std::string raw;
  int status;
  std::string body;  // the whole reply body; not checked when empty
  bool closes = false;
  int vehicles = 1;  // totals afterwards: the fixture's one vehicle ...
  int logs = 0;      // ... and no entry
  // When set: the path as its access-log line must show it, that whole line being one
  // line of the log.
  std::string logged_path = "";
  std::function<void(const TempDir&)> prepare = nullptr;  // before the request
  std::function<void(const TempDir&)> restore = nullptr;  // after the reply
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.name; }

std::optional<int> Total(int port, std::string_view target, int* status) {
  std::optional<Response> reply = RoundTrip(port, RequestText("GET", target));
  if (!reply) return std::nullopt;
  *status = reply->status;
  std::smatch match;
  if (!std::regex_search(reply->body, match, std::regex(R"("total":(\d+))"))) return std::nullopt;
  return std::stoi(match[1]);
}

class Hostile : public ServerTest, public testing::WithParamInterface<HostileCase> {};

TEST_P(Hostile, IsAnsweredAndTheLogbookGoesOn) {
  const HostileCase& c = GetParam();
  std::optional<Response> setup = RoundTrip(port_, Post("/api/vehicles", VehicleWith("name", 3)));
  ASSERT_TRUE(setup);
  ASSERT_EQ(setup->status, 201) << setup->body;
  if (c.prepare) c.prepare(*dir_);

  Connection connection(port_);
  ASSERT_TRUE(connection.Send(c.raw));
  std::optional<Response> reply = connection.Read();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, c.status) << reply->body;
  if (!c.body.empty()) {
    EXPECT_EQ(reply->body, c.body);
  }
  if (c.closes) {
    EXPECT_TRUE(connection.ClosedByServer());
  }
  if (c.restore) c.restore(*dir_);

  // The logbook goes on: listings answer 200, and nothing refused was stored.
  int status = 0;
  EXPECT_EQ(Total(port_, "/api/logs", &status), c.logs);
  EXPECT_EQ(status, 200);
  EXPECT_EQ(Total(port_, "/api/vehicles", &status), c.vehicles);
  EXPECT_EQ(status, 200);

  Connection marker(port_);
  AwaitLogMarker(marker);
  bool smuggled = false, logged = c.logged_path.empty();
  for (const std::string& line : server_->StderrLines()) {
    smuggled |= line.find("/api/smuggled") != std::string::npos;
    logged |= !c.logged_path.empty() && std::regex_match(line, AnyAccessLine("GET", c.logged_path));
  }
  EXPECT_FALSE(smuggled) << server_->Stderr();
  EXPECT_TRUE(logged) << server_->Stderr();
}

void MoveStoreAway(const TempDir& dir) {
  std::filesystem::rename(dir / "velumo.db", dir / "velumo.db.away");
}
void MoveStoreBack(const TempDir& dir) {
  // While it was away, no connection created a new, empty store in its place.
  EXPECT_FALSE(std::filesystem::exists(dir / "velumo.db"));
  std::filesystem::rename(dir / "velumo.db.away", dir / "velumo.db");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Hostile,
    testing::Values(
        // Figures stay finite: a magnitude above 1e12 is refused, 1e12 itself is taken.
        HostileCase{"HugeCost", Post("/api/logs", LogBody(R"("cost":"1.7e308")")), 400,
                    Error("invalid cost")},
        HostileCase{"HugeQuantity", Post("/api/logs", LogBody(R"("quantity":"1e308")")), 400,
                    Error("invalid quantity")},
        HostileCase{"HugeNegativeOdometer", Post("/api/logs", LogBody(R"("odometer":"-1e13")")),
                    400, Error("invalid odometer")},
        HostileCase{"CostAtTheBound", Post("/api/logs", LogBody(R"("cost":"1e12")")), 201, "",
                    false, 1, 1},
        // Sizes stay bounded: 1 MiB of body at most, then texts by their characters.
        HostileCase{"BodyAboveOneMebibyte",
                    RequestText("POST", "/api/vehicles", "Content-Length: 1048577\r\n"), 413,
                    "413 Request Entity Too Large", true},
        HostileCase{"ChunkedBodyAboveOneMebibyte", Chunked("/api/vehicles", 17, 65536), 413,
                    "413 Request Entity Too Large", true},
        HostileCase{"BodyOfOneMebibyteIsRead", Post("/api/vehicles", BodyOfSize(1048576)), 400,
                    Error("name too long")},
        HostileCase{"NameTooLong", Post("/api/vehicles", VehicleWith("name", 201)), 400,
                    Error("name too long")},
        HostileCase{"NameOf200Characters", Post("/api/vehicles", VehicleWith("name", 200, "ü")),
                    201, "", false, 2},
        HostileCase{"ManufacturerTooLong", Post("/api/vehicles", VehicleWith("manufacturer", 201)),
                    400, Error("manufacturer too long")},
        HostileCase{"ModelTooLong", Post("/api/vehicles", VehicleWith("model", 201, "€")), 400,
                    Error("model too long")},
        HostileCase{"PlateTooLong", Post("/api/vehicles", VehicleWith("plate", 201)), 400,
                    Error("plate too long")},
        HostileCase{"LicensePlateTooLong", Post("/api/vehicles", VehicleWith("license_plate", 201)),
                    400, Error("license_plate too long")},
        HostileCase{"DescriptionTooLong", Post("/api/vehicles", VehicleWith("description", 10001)),
                    400, Error("description too long")},
        HostileCase{"NoteTooLong",
                    Post("/api/logs", LogBody(R"("note":")" + std::string(10001, 'x') + "\"")), 400,
                    Error("note too long")},
        HostileCase{"NoteOf10000Characters",
                    Post("/api/logs", LogBody(R"("note":")" + std::string(10000, 'x') + "\"")), 201,
                    "", false, 1, 1},
        HostileCase{
            "LogTypeTooLong",
            Post("/api/logs", R"({"vehicle_id":"1","log_type":")" + std::string(201, 'x') + "\"}"),
            400, Error("log_type too long")},
        HostileCase{"DatetimeTooLong",
                    Post("/api/logs", LogBody(R"("datetime":")" + std::string(201, '1') + "\"")),
                    400, Error("datetime too long")},
        // Header floods: at most 100 fields and 64 KiB of header, request line included.
        HostileCase{"HundredFieldsOf64KiB", HeaderOfSize("/api/fuels", 99, 64 * kKiB), 200, ""},
        HostileCase{"FieldsAbove100", HeaderOfSize("/api/fuels", 100, 2 * kKiB), 431,
                    kHeaderTooLarge, true},
        HostileCase{"TinyFieldsFlood", HeaderOfSize("/api/fuels", 5000, 64 * kKiB), 431,
                    kHeaderTooLarge, true},
        HostileCase{"HeaderAbove64KiB", HeaderOfSize("/api/fuels", 10, 64 * kKiB + 1), 431,
                    kHeaderTooLarge, true},
        HostileCase{"FieldOf65535Bytes", HeaderOfSize("/api/fuels", 1, 65535 + 40), 431,
                    kHeaderTooLarge, true},
        HostileCase{"FieldOf70000Bytes", HeaderOfSize("/api/fuels", 1, 70000 + 40), 431,
                    kHeaderTooLarge, true},
        HostileCase{"PathAbove64KiB", RequestText("GET", "/api/" + std::string(64 * kKiB, 'p')),
                    431, kHeaderTooLarge, true},
        // Strict framing: only a final "chunked" frames a body; the rest is refused.
        HostileCase{"UnknownCoding", Smuggling("xchunked"), 400, kBadRequest, true},
        HostileCase{"IdentityCoding", Smuggling("identity"), 400, kBadRequest, true},
        HostileCase{"ChunkedThenIdentity", Smuggling("chunked, identity"), 400, kBadRequest, true},
        HostileCase{"ChunkedWithParameter", Smuggling("chunked;q=1"), 400, kBadRequest, true},
        HostileCase{"CodingBeforeChunked", Smuggling("gzip, chunked"), 400, kBadRequest, true},
        HostileCase{"ChunkedOnHttp10", Smuggling("chunked", "HTTP/1.0"), 400, kBadRequest, true},
        HostileCase{"MissingHost", "GET /api/logs HTTP/1.1\r\n\r\n", 400, kBadRequest, true},
        HostileCase{"TwoHosts", "GET /api/logs HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", 400,
                    kBadRequest, true},
        HostileCase{"Http10NeedsNoHost", "GET /api/logs HTTP/1.0\r\n\r\n", 200, ""},
        // Clean logs: control characters in the path are written escaped, on one line.
        HostileCase{
            "ForgedLogLine",
            RequestText("GET", "/api/x%0a2026/12/16%2005:00:00%20%5BPOST%5D%20/api/vehicles%20201"),
            404, "", false, 1, 0, "/api/x%0A2026/12/16 05:00:00 [POST] /api/vehicles 201"},
        HostileCase{"LongPathIsCut", RequestText("GET", "/api/" + std::string(60 * kKiB, 'p')),
                    404, "", false, 1, 0, "/api/" + std::string(1019, 'p') + "[cut]"},
        HostileCase{"ControlCharacters", RequestText("GET", "/api/x%0d%1b%5B2J%00%7f"), 404, "",
                    false, 1, 0, "/api/x%0D%1B[2J%00%7F"},
        // Files stay inside the front end: a link below it may not lead out.
        HostileCase{"LinkOutOfFrontend", RequestText("GET", "/static/leak.css"), 404,
                    "404 page not found\n", false, 1, 0, "",
                    [](const TempDir& dir) {
                      std::filesystem::create_symlink(dir / "secret.css",
                                                      dir / "frontend/leak.css");
                    }},
        HostileCase{"DirectoryLinkOutOfFrontend", RequestText("GET", "/static/up/secret.css"), 404,
                    "404 page not found\n", false, 1, 0, "",
                    [](const TempDir& dir) {
                      std::filesystem::create_directory_symlink("..", dir / "frontend/up");
                    }},
        HostileCase{"LinkInsideFrontend", RequestText("GET", "/static/alias.css"), 200,
                    "body { color: #123456; }\n", false, 1, 0, "",
                    [](const TempDir& dir) {
                      std::filesystem::create_symlink("app.css", dir / "frontend/alias.css");
                    }},
        HostileCase{"FrontendItselfALink", RequestText("GET", "/static/app.css"), 200,
                    "body { color: #123456; }\n", false, 1, 0, "",
                    [](const TempDir& dir) {
                      std::filesystem::rename(dir / "frontend", dir / "frontend-1.2");
                      std::filesystem::create_directory_symlink(dir / "frontend-1.2",
                                                                dir / "frontend");
                    }},
        // A deleted store: the endpoints' own 500 until it is back, and no new empty file.
        HostileCase{"DeletedStore", RequestText("GET", "/api/logs"), 500,
                    Error("failed to list logs"), false, 1, 0, "", MoveStoreAway, MoveStoreBack},
        HostileCase{"WriteToDeletedStore", Post("/api/logs", LogBody(R"("cost":"5")")), 500,
                    Error("failed to create log"), false, 1, 0, "", MoveStoreAway, MoveStoreBack}),
    [](const auto& info) { return info.param.name; });

// While the store is away, each reply is the endpoint's 500 and the log says why.
TEST_F(ServerTest, DeletedStoreLogsItsCause) {
  // Several connections, so that idle pool connections exist before the store goes.
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(RoundTrip(port_, RequestText("GET", "/api/fuels"))->status, 200);
  }
  MoveStoreAway(*dir_);
  for (const char* target : {"/api/fuels", "/api/vehicles", "/api/vehicles/1/consumption"}) {
    std::optional<Response> reply = RoundTrip(port_, RequestText("GET", target));
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 500) << target << " " << reply->body;
  }
  EXPECT_TRUE(server_->WaitForStderrLine(
      std::regex(R"(.*error listing fuels: .*no such file or directory)")))
      << server_->Stderr();
  MoveStoreBack(*dir_);
  EXPECT_EQ(RoundTrip(port_, RequestText("GET", "/api/fuels"))->status, 200);
}

// A file far larger than any reply buffer arrives whole.
TEST_F(ServerTest, LargeStaticFileArrivesWhole) {
  std::string content;
  for (int i = 0; content.size() < 5'000'000; ++i) content += std::to_string(i) + "\n";
  WriteFile(*dir_ / "frontend/big.js", content);
  std::optional<Response> reply = RoundTrip(port_, RequestText("GET", "/static/big.js"));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200);
  EXPECT_EQ(reply->Header("Content-Length"), std::to_string(content.size()));
  EXPECT_TRUE(reply->body == content);
}

}  // namespace
}  // namespace e2e
