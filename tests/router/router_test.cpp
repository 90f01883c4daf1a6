#include "router/router.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "middleware/chain.h"

namespace router {
namespace {

struct PatternCase {
  std::string name;
  std::string pattern;
  std::string path;
  std::optional<Params> want;
};
void PrintTo(const PatternCase& c, std::ostream* os) { *os << c.name; }

class MatchPattern : public testing::TestWithParam<PatternCase> {};

TEST_P(MatchPattern, MatchesSegmentBySegment) {
  EXPECT_EQ(matchPattern(GetParam().pattern, GetParam().path), GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MatchPattern,
    testing::Values(
        PatternCase{"Literal", "/api/fuels", "/api/fuels", Params{}},
        PatternCase{"TrailingSlash", "/api/vehicles", "/api/vehicles/", Params{}},
        PatternCase{"ManyOuterSlashes", "/api/vehicles", "//api/vehicles//", Params{}},
        PatternCase{"PatternSlashesIgnoredToo", "//api/vehicles/", "api/vehicles", Params{}},
        PatternCase{"InnerEmptySegment", "/api/vehicles", "/api//vehicles", std::nullopt},
        PatternCase{"CaseMatters", "/api/fuels", "/API/fuels", std::nullopt},
        PatternCase{"PrefixIsNoMatch", "/api/logs", "/api/log", std::nullopt},
        PatternCase{"Parameter", "/api/vehicles/:id", "/api/vehicles/7", Params{{"id", "7"}}},
        PatternCase{"ParameterTakesAnyText", "/api/vehicles/:id", "/api/vehicles/a%b:c",
                    Params{{"id", "a%b:c"}}},
        PatternCase{"EmptyParameter", "/api/vehicles/:id/consumption", "/api/vehicles//consumption",
                    Params{{"id", ""}}},
        PatternCase{"TrailingSlashRemovesTheParameter", "/api/vehicles/:id", "/api/vehicles/",
                    std::nullopt},
        PatternCase{"MoreSegments", "/api/vehicles/:id", "/api/vehicles/7/8", std::nullopt},
        PatternCase{"LaterParameterReplaces", "/:a/x/:a", "/1/x/2", Params{{"a", "2"}}},
        PatternCase{"ColonAloneIsAnUnnamedParameter", "/api/:", "/api/fuels",
                    Params{{"", "fuels"}}},
        PatternCase{"ColonInsideIsLiteral", "/api/a:b", "/api/a:b", Params{}},
        PatternCase{"RootMatchesEmptyPath", "/", "", Params{}},
        PatternCase{"OnlySlashesAreOneEmptySegment", "/:id", "///", Params{{"id", ""}}},
        PatternCase{"RootDoesNotMatchASegment", "/", "/api", std::nullopt}),
    [](const auto& info) { return info.param.name; });

// The API's route table with endpoints that only record which route ran and with what.
class RouterTable : public testing::Test {
 protected:
  RouterTable() {
    const std::vector<std::pair<std::string, std::string>> table = {
        {"GET", "/api/fuels"},        {"POST", "/api/vehicles"},
        {"GET", "/api/vehicles"},     {"GET", "/api/vehicles/:id/consumption"},
        {"GET", "/api/vehicles/:id"}, {"POST", "/api/logs"},
        {"GET", "/api/logs"}};
    for (size_t i = 0; i < table.size(); ++i) {
      int number = static_cast<int>(i) + 1;
      HandleFunc(mux_, table[i].first, table[i].second,
                 [this, number](middleware::ResponseWriter& w, const middleware::Request& r) {
                   served_route_ = number;
                   seen_ = r;
                   w.WriteHeader(299);
                 });
    }
  }

  // Serves one request; the number of the route that ran, 0 for none.
  int Serve(const std::string& method, const std::string& path) {
    middleware::Request r;
    r.method = method;
    r.path = path;
    r.raw_query = "limit=5";
    served_route_ = 0;
    ServeHTTP(mux_, writer_, r);
    return served_route_;
  }

  patternMux mux_;
  middleware::RecordingWriter writer_;
  int served_route_ = 0;
  middleware::Request seen_;
};

struct RouteCase {
  std::string name;
  std::string method;
  std::string path;
  int want_route;  // 0: the plain-text 404 reply
};
void PrintTo(const RouteCase& c, std::ostream* os) { *os << c.name; }

class RouterServe : public RouterTable, public testing::WithParamInterface<RouteCase> {};

TEST_P(RouterServe, ServesTheFirstMatchingRoute) {
  const RouteCase& c = GetParam();
  ASSERT_EQ(Serve(c.method, c.path), c.want_route);
  if (c.want_route == 0) {
    EXPECT_EQ(writer_.status, 404);
    EXPECT_EQ(writer_.body, "404 page not found\n");
    return;
  }
  EXPECT_EQ(writer_.status, 299);
  EXPECT_EQ(seen_.path, c.path);
  EXPECT_EQ(seen_.raw_query, "limit=5");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RouterServe,
    testing::Values(RouteCase{"Fuels", "GET", "/api/fuels", 1},
                    RouteCase{"CreateVehicle", "POST", "/api/vehicles", 2},
                    RouteCase{"ListVehicles", "GET", "/api/vehicles", 3},
                    RouteCase{"TrailingSlash", "GET", "/api/vehicles/", 3},
                    RouteCase{"OuterDoubleSlashes", "GET", "//api/vehicles//", 3},
                    RouteCase{"InnerDoubleSlash", "GET", "/api//vehicles", 0},
                    RouteCase{"Consumption", "GET", "/api/vehicles/7/consumption", 4},
                    RouteCase{"EmptyId", "GET", "/api/vehicles//consumption", 4},
                    RouteCase{"Vehicle", "GET", "/api/vehicles/7", 5},
                    RouteCase{"TextId", "GET", "/api/vehicles/abc", 5},
                    RouteCase{"CreateLog", "POST", "/api/logs", 6},
                    RouteCase{"ListLogs", "GET", "/api/logs", 7},
                    RouteCase{"Delete", "DELETE", "/api/vehicles/7", 0},
                    RouteCase{"Put", "PUT", "/api/logs", 0},
                    RouteCase{"Head", "HEAD", "/api/fuels", 0},
                    RouteCase{"LowerCaseMethod", "get", "/api/fuels", 0},
                    RouteCase{"UpperCasePath", "GET", "/API/fuels", 0},
                    RouteCase{"PostOfGetRoute", "POST", "/api/fuels", 0},
                    RouteCase{"UnknownPath", "GET", "/api/nothing", 0}),
    [](const auto& info) { return info.param.name; });

TEST(RouterMatch, FirstRegisteredRouteWins) {
  patternMux mux;
  middleware::Handler first = [](middleware::ResponseWriter&, const middleware::Request&) {};
  HandleFunc(mux, "GET", "/api/:name", first);
  HandleFunc(mux, "GET", "/api/fuels", first);
  EXPECT_EQ(match(mux, "GET", "/api/fuels"), &mux.routes[0].handler);
  EXPECT_EQ(match(mux, "POST", "/api/fuels"), nullptr);
}

TEST(RouterChain, UnmatchedRequestGetsPlainTextWithCorsAndAnAccessLine) {
  patternMux mux;
  middleware::Handler api = middleware::CORS(
      middleware::Logging([&mux](middleware::ResponseWriter& w, const middleware::Request& r) {
        ServeHTTP(mux, w, r);
      }));
  middleware::Request r;
  r.method = "GET";
  r.path = "/api/nothing";
  middleware::RecordingWriter w;
  testing::internal::CaptureStderr();
  api(w, r);
  std::string log = testing::internal::GetCapturedStderr();

  EXPECT_EQ(w.status, 404);
  EXPECT_EQ(w.body, "404 page not found\n");
  std::vector<std::string> names;
  for (const middleware::HeaderField& field : w.headers.fields) names.push_back(field.name);
  EXPECT_EQ(names,
            (std::vector<std::string>{"Access-Control-Allow-Origin", "Access-Control-Allow-Methods",
                                      "Access-Control-Allow-Headers", "Access-Control-Max-Age",
                                      "Content-Type", "X-Content-Type-Options"}));
  EXPECT_EQ(*middleware::GetHeader(w.headers, "Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(*middleware::GetHeader(w.headers, "X-Content-Type-Options"), "nosniff");
  EXPECT_NE(log.find("[GET] /api/nothing "), std::string::npos) << log;
  EXPECT_NE(log.find(" 404 "), std::string::npos) << log;
}

}  // namespace
}  // namespace router
