/*
 * Checks the router from the inside out: matching one pattern against one path, reading an id from
 * the match, choosing a route from a table, and the reply when nothing matches. matchPattern
 * yields the captured parameters or nothing; match tries the registered routes for a method and
 * path, and ServeHTTP runs the chosen endpoint or writes the 404. The route table tests use
 * endpoints that only record their call, so no database is needed. The last test wraps an empty
 * router in CORS and Logging to see the headers and the access line around a 404.
 */
#include "router/router.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "handler/request_rules.h"
#include "middleware/chain.h"

namespace router {
namespace {

// Parameters by name, a later one of a name over an earlier, as the endpoints read them.
using Params = std::map<std::string, std::string>;

// Keeps "no match" (nullopt) apart from "matched without parameters" (an empty map), which the
// cases below rely on.
std::optional<Params> ByName(const std::optional<middleware::PathParams>& params) {
  if (!params) return std::nullopt;
  Params by_name;
  for (const middleware::PathParam& param : params->entries) {
    // Overwrites an earlier entry, so "/:a/x/:a" on "/1/x/2" leaves a = "2"; a plain insert would
    // keep "1".
    by_name.insert_or_assign(std::string(param.name), std::string(param.value));
  }
  return by_name;
}

// A pattern, a path and the expected parameters: nullopt expects no match, while an empty Params
// expects a match that captures nothing.
struct PatternCase {
  std::string name;
  std::string pattern;
  std::string path;
  std::optional<Params> want;
};
void PrintTo(const PatternCase& c, std::ostream* os) { *os << c.name; }

class MatchPattern : public testing::TestWithParam<PatternCase> {};

TEST_P(MatchPattern, MatchesSegmentBySegment) {
  EXPECT_EQ(ByName(matchPattern(GetParam().pattern, GetParam().path)), GetParam().want);
}

// Slashes at either end of pattern and path are ignored, but an empty segment inside counts:
// "/api//vehicles" has three segments and misses the two of "/api/vehicles". The segment counts
// must be equal, so "/api/vehicles/" fails against "/api/vehicles/:id". With "/api/vehicles/7/"
// the counts agree, yet the final parameter takes the text after the last slash and comes out
// empty instead of "7". A parameter further inside keeps its own segment. A path of slashes alone
// counts as one empty segment.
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
        // A parameter that ends the pattern takes the text after the path's last "/".
        PatternCase{"TrailingSlashEmptiesAFinalParameter", "/api/vehicles/:id", "/api/vehicles/7/",
                    Params{{"id", ""}}},
        PatternCase{"TrailingSlashesEmptyAFinalParameter", "/api/vehicles/:id",
                    "//api/vehicles/7//", Params{{"id", ""}}},
        PatternCase{"LeadingSlashesKeepAFinalParameter", "//api/vehicles/:id", "//api/vehicles/7",
                    Params{{"id", "7"}}},
        PatternCase{"TrailingSlashKeepsAnInnerParameter", "/api/vehicles/:id/consumption",
                    "/api/vehicles/7/consumption/", Params{{"id", "7"}}},
        PatternCase{"MoreSegments", "/api/vehicles/:id", "/api/vehicles/7/8", std::nullopt},
        PatternCase{"LaterParameterReplaces", "/:a/x/:a", "/1/x/2", Params{{"a", "2"}}},
        PatternCase{"ColonAloneIsAnUnnamedParameter", "/api/:", "/api/fuels",
                    Params{{"", "fuels"}}},
        PatternCase{"ColonInsideIsLiteral", "/api/a:b", "/api/a:b", Params{}},
        PatternCase{"RootMatchesEmptyPath", "/", "", Params{}},
        PatternCase{"OnlySlashesAreOneEmptySegment", "/:id", "///", Params{{"id", ""}}},
        PatternCase{"RootDoesNotMatchASegment", "/", "/api", std::nullopt}),
    [](const auto& info) { return info.param.name; });

// The vehicle id as the vehicle route hands it to its endpoint: the text after the last
// "/" of the path, by the request integer rule.
struct PathIdCase {
  // A path that fits the vehicle route and the id read from it; nullopt means the text is no valid
  // integer.
  std::string name;
  std::string path;
  std::optional<int64_t> want;
};
void PrintTo(const PathIdCase& c, std::ostream* os) { *os << c.name; }

class ExtractIdTest : public testing::TestWithParam<PathIdCase> {};

TEST_P(ExtractIdTest, ReadsTheTextAfterTheLastSlash) {
  const std::optional<middleware::PathParams> params =
      matchPattern("/api/vehicles/:id", GetParam().path);
  // Each path here must match the route, even those with trailing slashes; only the id may be
  // refused.
  ASSERT_TRUE(params);
  EXPECT_EQ(handler::extractID(*params), GetParam().want);
}

// A sign and leading zeros are accepted, so "+7" and "007" both read as 7, and negative ids pass
// this stage. Letters and a leading blank are refused. "/api/vehicles/5/" still matches the route,
// but its id text is empty and gives nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExtractIdTest,
    testing::Values(PathIdCase{"Plain", "/api/vehicles/5", 5},
                    PathIdCase{"LeadingZeros", "/api/vehicles/007", 7},
                    PathIdCase{"Plus", "/api/vehicles/+7", 7},
                    PathIdCase{"Minus", "/api/vehicles/-1", -1},
                    PathIdCase{"Letters", "/api/vehicles/abc", std::nullopt},
                    PathIdCase{"TrailingSlash", "/api/vehicles/5/", std::nullopt},
                    PathIdCase{"TwoTrailingSlashes", "/api/vehicles/5//", std::nullopt},
                    PathIdCase{"LeadingSlashes", "//api/vehicles/5", 5},
                    PathIdCase{"Blank", "/api/vehicles/ 5", std::nullopt}),
    [](const auto& info) { return info.param.name; });

// The API's route table with endpoints that only record which route ran and with what.
class RouterTable : public testing::Test {
 protected:
  RouterTable() {
    // The position in this list is the route number that the cases expect, so inserting or moving
    // an entry renumbers them.
    const std::vector<std::pair<std::string, std::string>> table = {
        {"GET", "/api/fuels"},        {"POST", "/api/vehicles"},
        {"GET", "/api/vehicles"},     {"GET", "/api/vehicles/:id/consumption"},
        {"GET", "/api/vehicles/:id"}, {"POST", "/api/logs"},
        {"GET", "/api/logs"}};
    for (size_t i = 0; i < table.size(); ++i) {
      // Counts from 1 because 0 stands for "no route ran".
      int number = static_cast<int>(i) + 1;
      // The endpoint captures its number by value, since the loop variable is gone when it runs,
      // and the fixture by pointer, which is fine as the fixture owns the router.
      HandleFunc(mux_, table[i].first, table[i].second,
                 [this, number](middleware::ResponseWriter& w, const middleware::Request& r,
                                const middleware::PathParams& params) {
                   served_route_ = number;
                   // Keeps the address, so a test can tell the original request from a copy.
                   seen_ = &r;
                   seen_id_ = std::string(middleware::PathValue(params, "id"));
                   // A status used by nothing else in these tests, so seeing it proves that a
                   // recording endpoint wrote the reply.
                   w.WriteHeader(299);
                 });
    }
  }

  // Serves one request; the number of the route that ran, 0 for none.
  int Serve(const std::string& method, const std::string& path) {
    request_.method = method;
    request_.path = path;
    request_.raw_query = "limit=5";
    // Cleared before each request so that an earlier call's number cannot pass for this one's. The
    // writer is not cleared, but each case gets a new fixture and serves only once.
    served_route_ = 0;
    ServeHTTP(mux_, writer_, request_);
    return served_route_;
  }

  patternMux mux_;
  middleware::Request request_;
  middleware::RecordingWriter writer_;
  int served_route_ = 0;
  const middleware::Request* seen_ = nullptr;
  std::string seen_id_;
};

// A request and the number of the route that should take it; want_id stays empty for routes
// without a parameter and for ids that come out empty.
struct RouteCase {
  std::string name;
  std::string method;
  std::string path;
  int want_route;  // 0: the plain-text 404 reply
  std::string want_id = "";
};
void PrintTo(const RouteCase& c, std::ostream* os) { *os << c.name; }

// Joins the table fixture with the case parameter without inheriting testing::Test twice.
class RouterServe : public RouterTable, public testing::WithParamInterface<RouteCase> {};

TEST_P(RouterServe, ServesTheFirstMatchingRoute) {
  const RouteCase& c = GetParam();
  // Stops on a wrong route, since the checks below would then compare against the wrong kind of
  // reply.
  ASSERT_EQ(Serve(c.method, c.path), c.want_route);
  if (c.want_route == 0) {
    EXPECT_EQ(writer_.status, 404);
    EXPECT_EQ(writer_.body, "404 page not found\n");
    return;
  }
  EXPECT_EQ(writer_.status, 299);
  EXPECT_EQ(seen_, &request_);  // the request itself, unchanged
  EXPECT_EQ(seen_id_, c.want_id);
}

// Methods and paths are compared with case, so "get" and "/API/fuels" find nothing, and HEAD is
// not served by a GET route. "/api/vehicles/" is the list (3), while "/api/vehicles/7/" is still
// the single vehicle (5), with an empty id. "/api/vehicles//consumption" reaches route 4 with an
// empty id because the empty inner segment is kept.
INSTANTIATE_TEST_SUITE_P(
    Cases, RouterServe,
    testing::Values(RouteCase{"Fuels", "GET", "/api/fuels", 1},
                    RouteCase{"CreateVehicle", "POST", "/api/vehicles", 2},
                    RouteCase{"ListVehicles", "GET", "/api/vehicles", 3},
                    RouteCase{"TrailingSlash", "GET", "/api/vehicles/", 3},
                    RouteCase{"OuterDoubleSlashes", "GET", "//api/vehicles//", 3},
                    RouteCase{"InnerDoubleSlash", "GET", "/api//vehicles", 0},
                    RouteCase{"Consumption", "GET", "/api/vehicles/7/consumption", 4, "7"},
                    RouteCase{"ConsumptionTrailingSlash", "GET", "/api/vehicles/7/consumption/", 4,
                              "7"},
                    RouteCase{"EmptyId", "GET", "/api/vehicles//consumption", 4},
                    RouteCase{"Vehicle", "GET", "/api/vehicles/7", 5, "7"},
                    RouteCase{"VehicleTrailingSlash", "GET", "/api/vehicles/7/", 5},
                    RouteCase{"TextId", "GET", "/api/vehicles/abc", 5, "abc"},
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
  middleware::RouteHandler any = [](middleware::ResponseWriter&, const middleware::Request&,
                                    const middleware::PathParams&) {};
  // The general pattern is registered first and also fits "/api/fuels", so it wins over the exact
  // one that follows: order decides, not how specific a pattern is.
  HandleFunc(mux, "GET", "/api/:name", any);
  HandleFunc(mux, "GET", "/api/fuels", any);
  std::optional<Match> found = match(mux, "GET", "/api/fuels");
  ASSERT_TRUE(found);
  // Both routes were given the same handler, so only the address of the stored one tells which
  // route was found.
  EXPECT_EQ(found->handler, &mux.routes[0].handler);
  EXPECT_EQ(middleware::PathValue(found->params, "name"), "fuels");
  EXPECT_FALSE(match(mux, "POST", "/api/fuels"));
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
  // The order shows the layering: CORS sets its four headers before passing the request on, and
  // the 404 reply adds its two after them.
  EXPECT_EQ(names,
            (std::vector<std::string>{"Access-Control-Allow-Origin", "Access-Control-Allow-Methods",
                                      "Access-Control-Allow-Headers", "Access-Control-Max-Age",
                                      "Content-Type", "X-Content-Type-Options"}));
  EXPECT_EQ(*middleware::GetHeader(w.headers, "Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(*middleware::GetHeader(w.headers, "X-Content-Type-Options"), "nosniff");
  // The access line is written for unmatched requests too, with the status the inner handler sent.
  EXPECT_NE(log.find("[GET] /api/nothing "), std::string::npos) << log;
  EXPECT_NE(log.find(" 404 "), std::string::npos) << log;
}

}  // namespace
}  // namespace router
