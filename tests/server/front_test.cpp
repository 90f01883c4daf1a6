// The front dispatcher and the request-target reading, without a socket.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "middleware/http.h"
#include "server/front.h"
#include "server/request_target.h"

namespace server {
namespace {

using middleware::RecordingWriter;
using middleware::Request;
using middleware::ResponseWriter;

// Checks, without sockets, the steps a front request goes through: ParseRequestTarget splits and
// decodes the target, simpleMux picks the first route whose method and pattern fit or falls back
// to the API handler, and resolveBelowRoot and isServedPath decide which file may be served. The
// mux is tested with handlers that write their own name into a RecordingWriter; the other
// functions have tables of cases. Case names become test names, so they have to be unique within a
// table and free of spaces and punctuation.
struct PatternCase {
  std::string name, pattern, path;
  bool want;
};

// Failure messages and ctest names show a case by its name.
void PrintTo(const PatternCase& c, std::ostream* os) { *os << c.name; }

class FrontMatchPattern : public testing::TestWithParam<PatternCase> {};

TEST_P(FrontMatchPattern, MatchesExactlyOrByTrailingStarPrefix) {
  EXPECT_EQ(matchPattern(GetParam().pattern, GetParam().path), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FrontMatchPattern,
    testing::Values(PatternCase{"RootEqualsRoot", "/", "/", true},
                    PatternCase{"RootIsNoPrefix", "/", "/app.css", false},
                    PatternCase{"StarMatchesBelowPrefix", "/static/*", "/static/js/app.js", true},
                    PatternCase{"StarMatchesThePrefixItself", "/static/*", "/static/", true},
                    PatternCase{"StarNeedsTheWholePrefix", "/static/*", "/static", false},
                    PatternCase{"StarIsByteForByte", "/static/*", "/Static/app.css", false},
                    PatternCase{"StarAloneMatchesAll", "*", "/anything", true},
                    PatternCase{"InnerStarIsOrdinary", "/a*/b", "/ax/b", false},
                    PatternCase{"InnerStarMatchesItself", "/a*/b", "/a*/b", true},
                    PatternCase{"NoStarNoPrefix", "/static/", "/static/app.css", false}),
    [](const auto& info) { return info.param.name; });

// A handler that answers with its own name, so the test sees who served a request.
middleware::Handler Named(std::string name) {
  // The name is captured by value, since the handler is called after Named has returned.
  return [name](ResponseWriter& w, const Request&) { w.Write(name); };
}

Request MakeRequest(std::string method, std::string path) {
  Request r;
  r.method = std::move(method);
  r.path = std::move(path);
  return r;
}

// Leaves the API handler out, so that a test can add one or check what happens without it. The
// static route is wrapped in handleStaticPrefix, which answers the bare prefix itself.
simpleMux FrontMux() {
  simpleMux mux;
  mux.HandleFunc("GET", "/static/*", handleStaticPrefix(Named("static")));
  mux.HandleFunc("GET", "/", Named("root"));
  return mux;
}

TEST(SimpleMux, DispatchesFrontRoutesAndHandsTheRestToTheApi) {
  simpleMux mux = FrontMux();
  mux.addHandler(Named("api"));
  struct Case {
    std::string method, path, want;
  };
  // A route that matches has the last word: GET /static/ fits the static pattern, so its 404 isn't
  // passed on to the API. HEAD, get and OPTIONS on / go to the API because the method must equal
  // GET exactly.
  const std::vector<Case> cases = {
      {"GET", "/", "root"},
      {"GET", "/static/app.css", "static"},
      {"GET", "/static/", "404 page not found\n"},  // the guard, not the API
      {"GET", "/static", "api"},
      {"GET", "/index.html", "api"},
      {"HEAD", "/", "api"},
      {"POST", "/", "api"},
      {"get", "/", "api"},
      {"OPTIONS", "/", "api"},
      {"GET", "/api/fuels", "api"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path);
    RecordingWriter w;
    mux.ServeHTTP(w, MakeRequest(c.method, c.path));
    EXPECT_EQ(w.body, c.want);
  }
}

TEST(SimpleMux, FirstMatchingRouteWinsAndLaterApiReplacesEarlier) {
  simpleMux mux;
  // Both routes fit GET /, so the order of registration decides. Neither takes PUT, so the second
  // request shows which API handler is in place: the one added last.
  mux.HandleFunc("GET", "/*", Named("first"));
  mux.HandleFunc("GET", "/", Named("second"));
  mux.addHandler(Named("old api"));
  mux.addHandler(Named("api"));
  RecordingWriter root, other;
  mux.ServeHTTP(root, MakeRequest("GET", "/"));
  mux.ServeHTTP(other, MakeRequest("PUT", "/"));
  EXPECT_EQ(root.body, "first");
  EXPECT_EQ(other.body, "api");
}

TEST(SimpleMux, WithoutApiUnmatchedRequestsGetThePlainNotFound) {
  simpleMux mux = FrontMux();
  RecordingWriter w;
  mux.ServeHTTP(w, MakeRequest("GET", "/api/fuels"));
  EXPECT_EQ(w.status, 404);
  EXPECT_EQ(w.body, "404 page not found\n");
  const std::string* type = middleware::GetHeader(w.headers, "Content-Type");
  // Has to stop the test when the field is missing, before the pointer is read below.
  ASSERT_NE(type, nullptr);
  EXPECT_EQ(*type, "text/plain; charset=utf-8");
}

// A want of nullopt means the path is refused, while a want holding an empty string means the root
// itself.
struct ResolveCase {
  std::string name, rest;
  std::optional<std::string> want;
};

void PrintTo(const ResolveCase& c, std::ostream* os) { *os << c.name; }

class ResolveBelowRoot : public testing::TestWithParam<ResolveCase> {};

TEST_P(ResolveBelowRoot, NeverClimbsAboveTheRoot) {
  EXPECT_EQ(resolveBelowRoot(GetParam().rest), GetParam().want);
}

// A .. segment drops the last kept segment and does nothing when none is left:
// a/../../../../etc/passwd loses a, ignores the other three and ends as etc/passwd below the root.
// Empty and . segments are skipped. The NulByte input needs its length of 12 given, or the string
// would end at the NUL as app.css.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResolveBelowRoot,
    testing::Values(ResolveCase{"Plain", "js/app.js", "js/app.js"}, ResolveCase{"Empty", "", ""},
                    ResolveCase{"DotSegments", "./js/./app.js", "js/app.js"},
                    ResolveCase{"DotDotInside", "js/../app.css", "app.css"},
                    ResolveCase{"DotDotAtRoot", "../velumo.db", "velumo.db"},
                    ResolveCase{"ManyDotDots", "a/../../../../etc/passwd", "etc/passwd"},
                    ResolveCase{"OnlyDotDot", "..", ""},
                    ResolveCase{"DoubledSlashes", "//js//app.js", "js/app.js"},
                    ResolveCase{"LeadingSlashDotDot", "/../secret.txt", "secret.txt"},
                    ResolveCase{"TrailingSlashDropped", "sub/", "sub"},
                    ResolveCase{"FourDotsAreAName", "..../x", "..../x"},
                    ResolveCase{"BackslashIsOrdinary", "..\\velumo.db", "..\\velumo.db"},
                    ResolveCase{"NulByte", std::string("app.css\0.png", 12), std::nullopt}),
    [](const auto& info) { return info.param.name; });

struct ServedCase {
  std::string name, path;
  bool want;
};

void PrintTo(const ServedCase& c, std::ostream* os) { *os << c.name; }

class ServedPath : public testing::TestWithParam<ServedCase> {};

// Only the kinds of file the app is made of are served, and never a dotfile.
TEST_P(ServedPath, OnlyTheAppsOwnKindsOfFile) {
  EXPECT_EQ(isServedPath(GetParam().path), GetParam().want);
}

// The extension after the last dot decides, in upper or lower case, so ICON.PNG is served and
// js/app.js~ isn't. One segment that is empty or begins with a dot is enough to refuse the whole
// path, even with a served extension, as js/.hidden.js shows.
INSTANTIATE_TEST_SUITE_P(Cases, ServedPath,
                         testing::Values(ServedCase{"Index", "frontend/index.html", true},
                                         ServedCase{"Module", "frontend/js/views/vehicle.js", true},
                                         ServedCase{"Manifest", "manifest.webmanifest", true},
                                         ServedCase{"IconUpperCase", "icons/ICON.PNG", true},
                                         ServedCase{"Markdown", "README.md", false},
                                         ServedCase{"NoExtension", "LICENSE", false},
                                         ServedCase{"BackupOfAModule", "js/app.js~", false},
                                         ServedCase{"TextFile", "notes.txt", false},
                                         ServedCase{"Dotfile", ".env", false},
                                         ServedCase{"DotfileWithServedExtension", "js/.hidden.js",
                                                    false},
                                         ServedCase{"InsideDotDirectory", ".git/x.json", false},
                                         ServedCase{"EmptySegment", "js//app.js", false},
                                         ServedCase{"ExtensionOnly", "js/.js", false}),
                         [](const auto& info) { return info.param.name; });

struct TargetCase {
  std::string name, target;
  std::optional<std::string> path, query;  // no path: refused
};

void PrintTo(const TargetCase& c, std::ostream* os) { *os << c.name; }

class ParseRequestTargetTest : public testing::TestWithParam<TargetCase> {};

TEST_P(ParseRequestTargetTest, SplitsAndDecodes) {
  std::optional<RequestTarget> got = ParseRequestTarget(GetParam().target);
  // A case without a path expects a refusal, so nothing is left to compare. The path is printed
  // only when the check fails, which is when got holds a value.
  if (!GetParam().path) {
    EXPECT_FALSE(got) << got->path;
    return;
  }
  ASSERT_TRUE(got);
  EXPECT_EQ(got->path, *GetParam().path);
  EXPECT_EQ(got->raw_query, GetParam().query.value_or(""));
}

// The first ? splits the target, so /a?b?c has the query b?c. Escapes are decoded and checked in
// the path only: /a%zz is refused but /a?q=%zz passes. Decoding doesn't resolve dots, so
// /static/..%2Fx comes out as /static/../x, and the climb is left to later steps. An absolute
// target without a path gets /. The wanted EncodedNul path gives its length, 4, because a plain
// literal would end at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseRequestTargetTest,
    testing::Values(TargetCase{"Origin", "/api/logs?vehicle_id=1&limit=5", "/api/logs",
                               "vehicle_id=1&limit=5"},
                    TargetCase{"QueryStaysEncoded", "/a?q=%41+b", "/a", "q=%41+b"},
                    TargetCase{"QueryEscapesNotChecked", "/a?q=%zz", "/a", "q=%zz"},
                    TargetCase{"SecondQuestionMarkInQuery", "/a?b?c", "/a", "b?c"},
                    TargetCase{"EscapesDecoded", "/st%61tic/a%20b", "/static/a b", ""},
                    TargetCase{"PlusStaysPlus", "/a+b", "/a+b", ""},
                    TargetCase{"EncodedSlash", "/static/..%2Fx", "/static/../x", ""},
                    TargetCase{"EncodedNul", "/a%00b", std::string("/a\0b", 4), ""},
                    TargetCase{"Asterisk", "*", "*", ""},
                    TargetCase{"Absolute", "http://example.com/api/fuels?x=1", "/api/fuels", "x=1"},
                    TargetCase{"AbsoluteWithoutPath", "http://example.com", "/", ""},
                    TargetCase{"AbsoluteQueryOnly", "http://example.com?x=1", "/", "x=1"},
                    TargetCase{"BadEscapeDigit", "/a%zz", std::nullopt, std::nullopt},
                    TargetCase{"TruncatedEscape", "/a%4", std::nullopt, std::nullopt},
                    TargetCase{"PercentAtEnd", "/a%", std::nullopt, std::nullopt},
                    TargetCase{"BadEscapeInAbsolute", "http://h/%g0", std::nullopt, std::nullopt},
                    TargetCase{"Relative", "api/fuels", std::nullopt, std::nullopt},
                    TargetCase{"SchemeWithoutSlashes", "http:/x", std::nullopt, std::nullopt},
                    TargetCase{"Empty", "", std::nullopt, std::nullopt}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace server
