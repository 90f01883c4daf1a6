// The API router: the route table and its segment matcher.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.h"
#include "middleware/http.h"
#include "middleware/site_guard.h"

namespace router {

struct route {
  std::string method;
  std::string pattern;
  middleware::RouteHandler handler;
};

struct patternMux {
  std::vector<route> routes;
};

void HandleFunc(patternMux& mux, std::string method, std::string pattern,
                middleware::RouteHandler handler);

// The path parameters when `path` matches `pattern`, nothing otherwise. Leading and
// trailing "/" are ignored, segments compared byte for byte, and ":name" matches any
// segment (the empty one too); the segment counts must agree. A parameter that ends the
// pattern takes the text after the path's last "/", so that a trailing "/" leaves it
// empty: "/api/vehicles/5/" reaches "/api/vehicles/:id" with an empty id, which the
// endpoint refuses like any id that is no integer. The parameters are views into
// `pattern` and `path`.
std::optional<middleware::PathParams> matchPattern(std::string_view pattern, std::string_view path);

// The first route whose method and pattern match, with its path parameters.
struct Match {
  const middleware::RouteHandler* handler = nullptr;
  middleware::PathParams params;
};
std::optional<Match> match(const patternMux& mux, std::string_view method, std::string_view path);

// Serves one request: the matched route's handler with the request unchanged and the
// route's path parameters, or the plain-text 404 reply.
void ServeHTTP(const patternMux& mux, middleware::ResponseWriter& w, const middleware::Request& r);

// The API handler: the route table, each endpoint bound to the store's pool by WithDB,
// behind the site guard (with `site_rules`), CORS and Logging.
middleware::Handler New(db::Database& database, middleware::SiteRules site_rules);

}  // namespace router
