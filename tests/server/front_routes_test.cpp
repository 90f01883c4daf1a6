// The front routes, their 404s, the hand-over to the API and path traversal, through the
// real binary.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "server/http_client.h"
#include "server/server_process.h"

namespace e2e {
namespace {

// Sends requests to a running server and compares status, body, headers and access log with tables
// of expected values. The FrontRoutes cases tell by the CORS fields and log lines whether the
// front served a request itself or handed it to the API chain. A separate test covers caching,
// conditional requests and security fields of static files, and StaticTraversal checks that dot
// segments, escapes and backslashes don't lead out of the front-end directory. Bodies are compared
// whole, so the texts below must equal the files being served.
const std::string kIndex = "<!doctype html><title>Velumo test index</title>\n";
const std::string kCss = "body { color: #123456; }\n";
const std::string kSubIndex = "<p>sub index</p>\n";
const std::string kNotFound = "404 page not found\n";
const std::string kHtml = "text/html; charset=utf-8";
const std::string kPlain = "text/plain; charset=utf-8";

// The name becomes part of the test's name, so it has to be unique in the table and made of
// letters, digits or underscores. An empty content_type means that the reply must not have the
// field at all, and log_path is needed only where the logged path differs from the target.
struct RouteCase {
  std::string name;
  std::string method, target;
  int status;
  std::string body;
  std::optional<std::string> content_type;
  bool cors;    // the reply passed the API chain
  bool logged;  // with an access-log line for this path
  std::string log_path = "";
};

// Failure messages and ctest names show a case by its name.
void PrintTo(const RouteCase& c, std::ostream* os) { *os << c.name; }

// ServerTest already brings the gtest fixture, so only WithParamInterface is added for the
// parameter; TestWithParam would bring in testing::Test a second time.
class FrontRoutes : public ServerTest, public testing::WithParamInterface<RouteCase> {};

TEST_P(FrontRoutes, AnswerAndHandOver) {
  const RouteCase& c = GetParam();
  Connection connection(port_);
  ASSERT_TRUE(connection.Send(RequestText(c.method, c.target)));
  // The reader has to know that the request was HEAD, because such a reply gives a Content-Length
  // but no body bytes follow it.
  std::optional<Response> reply = connection.Read(c.method == "HEAD");
  ASSERT_TRUE(reply);

  EXPECT_EQ(reply->status, c.status);
  EXPECT_EQ(reply->body, c.body);
  EXPECT_EQ(reply->Header("Content-Type"), c.content_type);
  if (c.status == 404) {
    EXPECT_EQ(reply->Header("X-Content-Type-Options"), "nosniff");
  }
  // A HEAD reply announces the length of the body it leaves out.
  size_t length = c.method == "HEAD" ? kNotFound.size() : c.body.size();
  EXPECT_EQ(reply->Header("Content-Length"), std::to_string(length));
  if (c.cors) {
    EXPECT_EQ(reply->Header("Access-Control-Allow-Origin"), "*");
    EXPECT_EQ(reply->Header("Access-Control-Allow-Methods"), "GET, POST, PUT, DELETE, OPTIONS");
    EXPECT_EQ(reply->Header("Access-Control-Allow-Headers"), "Content-Type, Authorization");
    EXPECT_EQ(reply->Header("Access-Control-Max-Age"), "86400");
  } else {
    EXPECT_EQ(reply->Header("Access-Control-Allow-Origin"), std::nullopt);
  }

  // Lines are collected only after this wait: without it, a line still on its way would look like
  // one that was never written.
  AwaitLogMarker(connection);
  // For the target /api/no%20thing?x=%41 the logged path is /api/no thing: decoded and without the
  // query.
  std::string path = c.log_path.empty() ? c.target : c.log_path;
  bool logged = false;
  for (const std::string& line : server_->StderrLines()) {
    // The status is left open here, so a case that expects no line also fails on one with an
    // unexpected status. The check below then ties a logged line to the expected status.
    logged |= std::regex_match(line, AnyAccessLine(c.method, path));
  }
  EXPECT_EQ(logged, c.logged) << server_->Stderr();
  if (c.logged) {
    EXPECT_TRUE(server_->WaitForStderrLine(AccessLine(c.method, path, c.status)));
  }
}

// The two flags after the content type are cors and logged. The path is decoded before it's
// matched, so /%73tatic/app%2Ecss is served as /static/app.css. Method and path must fit exactly:
// get, HEAD and /static without its slash go to the API chain. A path below /static/ that can't be
// served gets its 404 from the front, without CORS fields.
INSTANTIATE_TEST_SUITE_P(
    Cases, FrontRoutes,
    testing::Values(
        // The two front routes.
        RouteCase{"Index", "GET", "/", 200, kIndex, kHtml, false, false},
        RouteCase{"StyleSheet", "GET", "/static/app.css", 200, kCss, "text/css; charset=utf-8",
                  false, false},
        RouteCase{"Script", "GET", "/static/js/app.js", 200, "console.log('velumo');\n",
                  "text/javascript; charset=utf-8", false, false},
        RouteCase{"DirectoryServesItsIndex", "GET", "/static/sub/", 200, kSubIndex, kHtml, false,
                  false},
        RouteCase{"DirectoryWithoutSlash", "GET", "/static/sub", 200, kSubIndex, kHtml, false,
                  false},
        RouteCase{"QueryIgnored", "GET", "/static/app.css?v=2", 200, kCss,
                  "text/css; charset=utf-8", false, false},
        RouteCase{"EncodedPath", "GET", "/%73tatic/app%2Ecss", 200, kCss, "text/css; charset=utf-8",
                  false, false},
        RouteCase{"AbsoluteForm", "GET", "http://example.com/static/app.css", 200, kCss,
                  "text/css; charset=utf-8", false, false},
        // Their 404s: plain text, no CORS, no access-log line.
        RouteCase{"MissingFile", "GET", "/static/missing.css", 404, kNotFound, kPlain, false,
                  false},
        RouteCase{"DirectoryWithoutIndex", "GET", "/static/empty/", 404, kNotFound, kPlain, false,
                  false},
        RouteCase{"BarePrefix", "GET", "/static/", 404, kNotFound, kPlain, false, false},
        // Only the kinds of file the app is made of, and no dotfiles.
        RouteCase{"UnknownExtension", "GET", "/static/notes.xyz", 404, kNotFound, kPlain, false,
                  false},
        RouteCase{"Markdown", "GET", "/static/README.md", 404, kNotFound, kPlain, false, false},
        RouteCase{"Dotfile", "GET", "/static/.env", 404, kNotFound, kPlain, false, false},
        RouteCase{"InsideDotDirectory", "GET", "/static/.git/config.json", 404, kNotFound, kPlain,
                  false, false},
        // Everything else reaches the API chain.
        RouteCase{"PrefixWithoutSlash", "GET", "/static", 404, kNotFound, kPlain, true, true},
        RouteCase{"HeadOfRoot", "HEAD", "/", 404, "", kPlain, true, true},
        RouteCase{"PostOfRoot", "POST", "/", 404, kNotFound, kPlain, true, true},
        RouteCase{"IndexByName", "GET", "/index.html", 404, kNotFound, kPlain, true, true},
        RouteCase{"LowerCaseMethod", "get", "/", 404, kNotFound, kPlain, true, true},
        RouteCase{"UnknownApiPath", "GET", "/api/nothing", 404, kNotFound, kPlain, true, true},
        RouteCase{"EncodedApiPathLoggedDecoded", "GET", "/api/no%20thing?x=%41", 404, kNotFound,
                  kPlain, true, true, "/api/no thing"},
        // Preflights: answered by the chain at once, never logged.
        RouteCase{"PreflightOfUnknownPath", "OPTIONS", "/api/nothing", 200, "", std::nullopt, true,
                  false},
        RouteCase{"PreflightOfRoot", "OPTIONS", "/", 200, "", std::nullopt, true, false},
        RouteCase{"PreflightAsterisk", "OPTIONS", "*", 200, "", std::nullopt, true, false}),
    [](const auto& info) { return info.param.name; });

TEST_F(ServerTest, ApiFuelsPassesTheFrontRoutes) {
  Connection connection(port_);
  ASSERT_TRUE(connection.Send(RequestText("GET", "/api/fuels")));
  std::optional<Response> reply = connection.Read();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200) << reply->body;
  EXPECT_EQ(reply->Header("Content-Type"), "application/json");
  EXPECT_EQ(reply->Header("Access-Control-Allow-Origin"), "*");
  EXPECT_EQ(reply->body.rfind("{\"data\":[", 0), 0u) << reply->body;
  EXPECT_TRUE(server_->WaitForStderrLine(AccessLine("GET", "/api/fuels", 200)));
}

// Every served file carries the caching and content-security fields; a client whose
// copy is as new as the file gets 304 without a body.
TEST_F(ServerTest, StaticRepliesCarryCachingAndSecurityFields) {
  WriteFile(*dir_ / "frontend/sw.js", "self.addEventListener('fetch', () => {});\n");
  WriteFile(*dir_ / "frontend/app.webmanifest", "{}\n");
  WriteFile(*dir_ / "frontend/icon.svg", "<svg xmlns='http://www.w3.org/2000/svg'/>\n");
  // A fixed modification time, so the expected Last-Modified is known.
  const std::string kModified = "Wed, 16 Dec 2026 05:00:00 GMT";
  // The same instant as kModified, in seconds since 1970; the two have to be changed together.
  const std::time_t kModifiedSeconds = 1797397200;
  for (const char* name : {"index.html", "app.css", "sw.js", "app.webmanifest", "icon.svg"}) {
    // The file clock's epoch may differ from the system clock's, so the time is converted with
    // from_sys before it's set.
    std::filesystem::last_write_time(*dir_ / (std::string("frontend/") + name),
                                     std::filesystem::file_time_type::clock::from_sys(
                                         std::chrono::system_clock::from_time_t(kModifiedSeconds)));
  }
  const std::string kPolicy =
      "default-src 'self'; object-src 'none'; base-uri 'none'; frame-ancestors 'none'; "
      "form-action 'self'";

  // An empty if_modified_since sends no such field. For a 304 the content_type isn't compared, but
  // worker_scope is checked for both statuses.
  struct Case {
    std::string target, if_modified_since;
    int status;
    std::optional<std::string> content_type, worker_scope;
  };
  // A copy is current when the date sent isn't earlier than the file's time: 05:00:00 itself and
  // the next day give 304, while 04:59:59, one second earlier, gives the whole file. A value that
  // can't be read as a date is ignored, so it too gives 200. Only sw.js carries the scope /, since
  // a service worker below /static/ may by default control just that path.
  const std::vector<Case> cases = {
      {"/", "", 200, kHtml, std::nullopt},
      {"/static/app.css", "", 200, "text/css; charset=utf-8", std::nullopt},
      {"/static/sw.js", "", 200, "text/javascript; charset=utf-8", "/"},
      {"/static/app.webmanifest", "", 200, "application/manifest+json", std::nullopt},
      {"/static/icon.svg", "", 200, "image/svg+xml", std::nullopt},
      // Conditional requests, in each of the three date forms a client may send.
      {"/", kModified, 304, std::nullopt, std::nullopt},
      {"/static/app.css", "Thu, 17 Dec 2026 00:00:00 GMT", 304, std::nullopt, std::nullopt},
      {"/static/sw.js", "Wednesday, 16-Dec-26 05:00:00 GMT", 304, std::nullopt, "/"},
      {"/static/app.css", "Wed Dec 16 05:00:00 2026", 304, std::nullopt, std::nullopt},
      {"/static/app.css", "Wed, 16 Dec 2026 04:59:59 GMT", 200, "text/css; charset=utf-8",
       std::nullopt},
      {"/static/app.css", "not a date", 200, "text/css; charset=utf-8", std::nullopt},
  };
  // One connection serves all the cases in turn, so stray body bytes after a 304 would upset the
  // reading of the next reply.
  Connection connection(port_);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target + " If-Modified-Since: " + c.if_modified_since);
    std::string extra =
        c.if_modified_since.empty() ? "" : "If-Modified-Since: " + c.if_modified_since + "\r\n";
    ASSERT_TRUE(connection.Send(RequestText("GET", c.target, extra)));
    std::optional<Response> reply = connection.Read();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, c.status);
    EXPECT_EQ(reply->Header("Cache-Control"), "no-cache");
    EXPECT_EQ(reply->Header("Last-Modified"), kModified);
    EXPECT_EQ(reply->Header("Content-Security-Policy"), kPolicy);
    EXPECT_EQ(reply->Header("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(reply->Header("Service-Worker-Allowed"), c.worker_scope);
    if (c.status == 304) {
      EXPECT_EQ(reply->body, "");
      EXPECT_EQ(reply->Header("Content-Length"), std::nullopt);
    } else {
      EXPECT_EQ(reply->Header("Content-Type"), c.content_type);
      EXPECT_FALSE(reply->body.empty());
    }
  }
}

struct TraversalCase {
  std::string name, target;
  int status;
  std::string body = "";  // checked when not empty
};

void PrintTo(const TraversalCase& c, std::ostream* os) { *os << c.name; }

class StaticTraversal : public ServerTest, public testing::WithParamInterface<TraversalCase> {};

// Whatever the path does, nothing outside the front-end directory is read: not the
// store beside it, not the sentinel file, nothing else on the machine.
TEST_P(StaticTraversal, StaysInsideFrontend) {
  std::optional<Response> reply = RoundTrip(port_, RequestText("GET", GetParam().target));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, GetParam().status) << reply->body;
  // The status alone doesn't show what the reply holds, so the body is searched for three marks:
  // the sentinel text, the header that begins a SQLite database file, and the root entry of a
  // passwd file.
  EXPECT_EQ(reply->body.find(kSentinel), std::string::npos);
  EXPECT_EQ(reply->body.find("SQLite format 3"), std::string::npos);
  EXPECT_EQ(reply->body.find("root:"), std::string::npos);
  if (!GetParam().body.empty()) {
    EXPECT_EQ(reply->body, GetParam().body);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StaticTraversal,
    testing::Values(TraversalCase{"DotDotToStore", "/static/../velumo.db", 404},
                    TraversalCase{"EncodedDots", "/static/%2e%2e/velumo.db", 404},
                    TraversalCase{"EncodedSlash", "/static/..%2fvelumo.db", 404},
                    TraversalCase{"AllEncoded", "/static/%2E%2E%2Fsecret.css", 404},
                    TraversalCase{"DeepClimb", "/static/..%2f..%2f..%2f..%2fetc/passwd", 404},
                    TraversalCase{"ClimbFromSubdirectory", "/static/sub/../../secret.css", 404},
                    TraversalCase{"DoubledSlash", "/static//../secret.css", 404},
                    TraversalCase{"DotSlashes", "/static/./sub/./../../../secret.css", 404},
                    TraversalCase{"Backslash", "/static/..\\secret.css", 404},
                    TraversalCase{"EncodedBackslash", "/static/..%5csecret.css", 404},
                    TraversalCase{"FourDots", "/static/....//secret.css", 404},
                    TraversalCase{"AbsoluteForm", "http://example.com/static/../../secret.css",
                                  404},
                    TraversalCase{"NulByte", "/static/app.css%00.png", 404},
                    TraversalCase{"ClampedAtTheRoot", "/static/../app.css", 200, kCss},
                    TraversalCase{"RootItself", "/static/..", 200, kIndex}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace e2e
