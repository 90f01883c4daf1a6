// The Host check and the refusal of other sites' requests, through the real binary: which
// Host values and which Origin / Sec-Fetch-Site combinations reach the logbook, what the
// others get, that they change nothing, and their log lines.
#include <gtest/gtest.h>
#include <limits.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "server/http_client.h"
#include "server/server_process.h"

namespace e2e {
namespace {

const std::string kMisdirected = R"({"error":"host not allowed; list it in VELUMO_ALLOWED_HOSTS"})"
                                 "\n";
const std::string kCrossSite = R"({"error":"cross-site request refused"})"
                               "\n";
// A page that is no part of the logbook, on a port nothing listens on.
constexpr std::string_view kListedOrigin = "http://127.0.0.1:9";

std::string MachineName() {
  char name[HOST_NAME_MAX + 1] = {};
  // The array starts zeroed and gethostname is offered one byte less than it holds, so the name
  // ends in a zero even when it is cut without one.
  EXPECT_EQ(gethostname(name, sizeof name - 1), 0);
  return name;
}

// One request on a fresh connection with the Host field given, `fields` (each ending in
// "\r\n") and the body with its length.
Response Send(int port, std::string_view method, std::string_view target, std::string_view host,
              std::string_view fields = "", std::string_view body = "") {
  // Host goes in verbatim, so a case can send an empty or malformed value. An entry of `fields`
  // that lacks its "\r\n" would swallow the Content-Length line after it. The length is sent for
  // an empty body too, as 0.
  std::string raw = std::string(method) + " " + std::string(target) +
                    " HTTP/1.1\r\nHost: " + std::string(host) + "\r\n" + std::string(fields) +
                    "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
                    std::string(body);
  std::optional<Response> reply = RoundTrip(port, raw, method == "HEAD");
  EXPECT_TRUE(reply) << method << " " << target;
  return reply.value_or(Response{});
}

// One server for every case of a suite, with two listed hosts, two listed origins and one
// vehicle.
class GuardedServer : public testing::Test {
 protected:
  // GoogleTest runs this once for each suite built on the fixture, so the plain GuardedServer
  // tests, HostCheck and CrossSite each get a fresh directory, port and process.
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    MakeFrontend(*dir_);
    port_ = FreePort();
    server_ = new ServerProcess(
        dir_->path(), std::to_string(port_),
        {"VELUMO_ALLOWED_HOSTS=logbook.example, Other.Example.",
         "VELUMO_ALLOWED_ORIGINS=https://dash.example/," + std::string(kListedOrigin)});
    ASSERT_TRUE(server_->WaitListening(port_)) << server_->Stderr();
    ASSERT_EQ(Call(port_, "POST", "/api/vehicles", R"({"name":"Van","fuel_id":0})").status, 201);
  }
  static void TearDownTestSuite() {
    // The server goes first: it works inside the directory, and its destructor ends the process
    // before the files are removed.
    delete server_;
    delete dir_;
  }

  // The logbook as the API lists it.
  static std::string Logbook() {
    return Call(port_, "GET", "/api/vehicles").body + Call(port_, "GET", "/api/logs").body;
  }
  std::string Own() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // Static because GoogleTest builds a new fixture object for each test while the server has to
  // outlive them. The derived suites share these three variables; they run one after another, and
  // each SetUpTestSuite overwrites them.
  static TempDir* dir_;
  static ServerProcess* server_;
  static int port_;
};
TempDir* GuardedServer::dir_ = nullptr;
ServerProcess* GuardedServer::server_ = nullptr;
int GuardedServer::port_ = 0;

struct HostCase {
  std::string name;
  std::string host;
  bool allowed;
};
void PrintTo(const HostCase& c, std::ostream* os) { *os << c.name; }

// A function, since the machine's name is known at run time only. IP addresses, localhost and the
// machine's name, bare or with .local, pass without being listed; other names need an entry in
// VELUMO_ALLOWED_HOSTS. The cases name port 8080 whatever port the server has: the port must be
// well formed, not equal.
std::vector<HostCase> HostCases() {
  const std::string machine = MachineName();
  // A name must match as a whole: "a.logbook.example" and "127.0.0.1.evil.example" contain an
  // accepted host and are still refused. An IPv6 address needs its brackets, and brackets around a
  // name do not make it pass.
  return {
      {"Ipv4", "127.0.0.1", true},
      {"Ipv4WithPort", "192.168.1.20:8080", true},
      {"Ipv6", "[::1]", true},
      {"Ipv6WithPort", "[fe80::1:2]:8080", true},
      {"Localhost", "localhost", true},
      {"LocalhostInCapitalsWithPort", "LOCALHOST:8080", true},
      {"MachineName", machine, true},
      {"MachineNameLocalWithPort", machine + ".local:8080", true},
      {"ListedName", "logbook.example:8080", true},
      {"ListedNameOtherCaseAndDot", "other.example", true},
      {"ListedNameFullyQualified", "LOGBOOK.example.", true},
      {"UnlistedName", "evil.example", false},
      {"UnlistedNameWithPort", "evil.example:8080", false},
      {"SubdomainOfListedName", "a.logbook.example", false},
      {"NameAfterLocalhost", "localhost.evil.example", false},
      {"NameThatStartsLikeAnAddress", "127.0.0.1.evil.example", false},
      {"Ipv6WithoutBrackets", "::1", false},
      {"NoIpv6InBrackets", "[logbook.example]", false},
      {"PortWithLetters", "localhost:80a", false},
      {"Empty", "", false},
  };
}

class HostCheck : public GuardedServer, public testing::WithParamInterface<HostCase> {};

TEST_P(HostCheck, AnswersOnlyItsOwnNames) {
  const HostCase& c = GetParam();
  // An API route, the index and a static file: the Host check has to stand before all three, not
  // just before the API.
  for (const char* target : {"/api/fuels", "/", "/static/app.css"}) {
    SCOPED_TRACE(target);
    const Response reply = Send(port_, "GET", target, c.host);
    if (c.allowed) {
      EXPECT_EQ(reply.status, 200) << reply.body;
      continue;
    }
    EXPECT_EQ(reply.status, 421);
    EXPECT_EQ(reply.body, kMisdirected);
    EXPECT_EQ(reply.Header("Content-Type"), "application/json");
    EXPECT_EQ(reply.Header("Access-Control-Allow-Origin"), std::nullopt);
    // The Host in the line is matched by `.*` because the cases differ in it;
    // LogsARefusedHostEscapedAndCut checks its spelling.
    EXPECT_TRUE(server_->WaitForStderrLine(
        std::regex(R"(\d{4}/\d\d/\d\d \d\d:\d\d:\d\d \[GET\] )" + std::string(target) +
                   R"( refused 421: Host ".*" is not allowed \(VELUMO_ALLOWED_HOSTS\))")))
        << server_->Stderr();
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, HostCheck, testing::ValuesIn(HostCases()),
                         [](const auto& info) { return info.param.name; });

// The log line: one line, with what the client sent escaped and cut.
TEST_F(GuardedServer, LogsARefusedHostEscapedAndCut) {
  // Eight bytes come before the run of "a": e, v, tab, i, l, 0xFF, quote and percent sign. With
  // the 1000 that follow, the host is 1008 bytes long.
  const std::string host = "ev\til\xff\"%" + std::string(1000, 'a');
  EXPECT_EQ(Send(port_, "GET", "/api/fuels", host).status, 421);
  // The cut counts bytes as sent, before escaping: the first 256 are the 8 bytes at the start and
  // 248 "a", and the other 752 are dropped. Escaping turns the 8 into 16 characters, so 264 are
  // shown before [cut]. The percent sign is escaped as well, which keeps a sent "%09" apart from a
  // tab.
  const std::string shown = "ev%09il%FF%22%25" + std::string(256 - 8, 'a') + R"(\[cut\])";
  EXPECT_TRUE(server_->WaitForStderrLine(std::regex(R"(.* \[GET\] /api/fuels refused 421: Host ")" +
                                                    shown + R"(" is not allowed .*)")))
      << server_->Stderr();
}

struct OriginCase {
  std::string name;
  std::string method, target;
  // "{own}" stands for the server's own origin, "{own+1}" for the next port, "{host}" for
  // the server's address with its port.
  std::string fields;
  int status;
  std::string host = "127.0.0.1";
  std::string body = "";
};
void PrintTo(const OriginCase& c, std::ostream* os) { *os << c.name; }

// The API accepts this body (NeitherField gets 201 with it), so a 403 for the same body comes from
// the request's fields.
const std::string kVehicle = R"({"name":"Car","fuel_id":0})";
const std::string kCrossSiteFetch = "Sec-Fetch-Site: cross-site\r\nOrigin: http://evil.example\r\n";

class CrossSite : public GuardedServer, public testing::WithParamInterface<OriginCase> {};

TEST_P(CrossSite, IsRefusedUnlessListed) {
  const OriginCase& c = GetParam();
  std::string fields = c.fields;
  std::string host = c.host;
  for (auto [mark, value] : {std::pair<std::string, std::string>{"{own}", Own()},
                             {"{own+1}", "http://127.0.0.1:" + std::to_string(port_ + 1)},
                             {"{host}", "127.0.0.1:" + std::to_string(port_)}}) {
    for (std::string* text : {&fields, &host}) {
      if (size_t at = text->find(mark); at != std::string::npos)
        text->replace(at, mark.size(), value);
    }
  }
  // Taken anew for each case: the accepted POSTs of other cases add vehicles to the same server,
  // so no fixed text would fit.
  const std::string before = Logbook();
  const Response reply = Send(port_, c.method, c.target, host, fields, c.body);
  EXPECT_EQ(reply.status, c.status) << reply.body;
  if (c.status == 403) {
    EXPECT_EQ(reply.body, kCrossSite);
    EXPECT_EQ(reply.Header("Access-Control-Allow-Origin"), std::nullopt);
    // A 403 status alone would not show that the write was held back; the listing must be
    // unchanged too.
    EXPECT_EQ(Logbook(), before);
    // Both values are matched by \S+, so the line must show some text even for a field the client
    // did not send, as in CrossSiteWithoutOrigin.
    EXPECT_TRUE(server_->WaitForStderrLine(
        std::regex(R"(.* \[)" + c.method +
                   R"(\] /api/\S+ refused 403: cross-site request, )"
                   R"(Sec-Fetch-Site \S+, Origin \S+ \(VELUMO_ALLOWED_ORIGINS\))")))
        << server_->Stderr();
  } else {
    EXPECT_EQ(reply.Header("Access-Control-Allow-Origin"), "*");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CrossSite,
    testing::Values(
        // curl and scripts send neither field.
        OriginCase{"NeitherField", "POST", "/api/vehicles", "", 201, "127.0.0.1", kVehicle},
        OriginCase{"SameOrigin", "POST", "/api/vehicles",
                   "Sec-Fetch-Site: same-origin\r\nOrigin: {own}\r\n", 201, "127.0.0.1", kVehicle},
        OriginCase{"UsersOwnNavigation", "GET", "/api/backup", "Sec-Fetch-Site: none\r\n", 200},
        OriginCase{"CrossSiteRead", "GET", "/api/backup", kCrossSiteFetch, 403},
        OriginCase{"CrossSiteWithoutOrigin", "GET", "/api/backup", "Sec-Fetch-Site: cross-site\r\n",
                   403},
        OriginCase{"CrossSiteWrite", "POST", "/api/vehicles", kCrossSiteFetch, 403, "127.0.0.1",
                   kVehicle},
        OriginCase{"CrossSiteTextPlain", "POST", "/api/logs",
                   kCrossSiteFetch + "Content-Type: text/plain\r\n", 403, "127.0.0.1",
                   R"({"vehicle_id":"1","log_type":"notiz"})"},
        OriginCase{"CrossSiteDelete", "DELETE", "/api/vehicles/1?with_entries=true",
                   kCrossSiteFetch, 403},
        OriginCase{"CrossSitePreflight", "OPTIONS", "/api/vehicles/1",
                   kCrossSiteFetch + "Access-Control-Request-Method: DELETE\r\n", 403},
        // Another port of the same host is the same site, but another origin.
        OriginCase{"SameSiteOtherPort", "GET", "/api/vehicles",
                   "Sec-Fetch-Site: same-site\r\nOrigin: {own+1}\r\n", 403},
        OriginCase{"CrossSiteListed", "POST", "/api/vehicles",
                   "Sec-Fetch-Site: cross-site\r\nOrigin: https://dash.example\r\n", 201,
                   "127.0.0.1", kVehicle},
        OriginCase{"ListedWithItsDefaultPortAndCapitals", "GET", "/api/vehicles",
                   "Sec-Fetch-Site: cross-site\r\nOrigin: https://DASH.example:443\r\n", 200},
        OriginCase{"ListedPreflight", "OPTIONS", "/api/vehicles/1",
                   "Sec-Fetch-Site: same-site\r\nOrigin: http://127.0.0.1:9\r\n", 200},
        OriginCase{"ListedOnOtherPort", "GET", "/api/vehicles",
                   "Sec-Fetch-Site: cross-site\r\nOrigin: https://dash.example:8443\r\n", 403},
        // Browsers without Sec-Fetch-Site: the Origin against the Host.
        OriginCase{"OriginOnlyOwn", "POST", "/api/vehicles", "Origin: {own}\r\n", 201, "{host}",
                   kVehicle},
        OriginCase{"OriginOnlyOther", "POST", "/api/vehicles", "Origin: http://evil.example\r\n",
                   403, "127.0.0.1", kVehicle},
        OriginCase{"OriginOnlyOtherPort", "GET", "/api/vehicles", "Origin: {own+1}\r\n", 403,
                   "{host}"},
        OriginCase{"OriginOnlyOpaque", "GET", "/api/vehicles", "Origin: null\r\n", 403},
        OriginCase{"OriginOnlyListed", "GET", "/api/vehicles", "Origin: http://127.0.0.1:9\r\n",
                   200},
        OriginCase{"OriginOnlyHttpsBehindProxy", "GET", "/api/vehicles",
                   "Origin: https://logbook.example\r\n", 200, "logbook.example"},
        OriginCase{"OriginOnlyOtherPortBehindProxy", "GET", "/api/vehicles",
                   "Origin: http://logbook.example:8080\r\n", 403, "logbook.example"}),
    [](const auto& info) { return info.param.name; });

// A setting that cannot be read stops the start, before the store is made.
TEST(SiteSettings, AnUnreadableEntryStopsTheStart) {
  struct Bad {
    std::string setting, line;
  };
  for (const Bad& bad :
       {Bad{"VELUMO_ALLOWED_ORIGINS=http://a.example,*",
            R"(VELUMO_ALLOWED_ORIGINS: "\*" is not an origin .*)"},
        Bad{"VELUMO_ALLOWED_ORIGINS=https://a.example/app", "VELUMO_ALLOWED_ORIGINS: .*"},
        Bad{"VELUMO_ALLOWED_HOSTS=logbook.example:8080",
            R"(VELUMO_ALLOWED_HOSTS: "logbook.example:8080" is not a host name .*)"}}) {
    SCOPED_TRACE(bad.setting);
    TempDir dir;
    ServerProcess server(dir.path(), std::to_string(FreePort()), {bad.setting});
    EXPECT_EQ(server.WaitExit(), 1);
    // The 20 characters are the time prefix, "YYYY/MM/DD HH:MM:SS " with its final space: 10 + 1 +
    // 8 + 1.
    EXPECT_TRUE(server.WaitForStderrLine(std::regex(R"(.{20})" + bad.line))) << server.Stderr();
    EXPECT_FALSE(std::filesystem::exists(dir / "velumo.db"));
  }
}

}  // namespace
}  // namespace e2e
