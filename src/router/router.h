// The API router: the route table and its segment matcher.
#pragma once

#include <cstdint>
#include <memory>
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
  // The most request body the route takes; nothing for the server's ordinary limit.
  std::optional<std::uint64_t> body_limit = std::nullopt;
};

struct patternMux {
  std::vector<route> routes;
};

void HandleFunc(patternMux& mux, std::string method, std::string pattern,
                middleware::RouteHandler handler,
                std::optional<std::uint64_t> body_limit = std::nullopt);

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

// The body limit of the first route whose method and pattern match; nothing when that
// route has none of its own or no route matches (the server's ordinary limit applies).
std::optional<std::uint64_t> BodyLimitFor(const patternMux& mux, std::string_view method,
                                          std::string_view path);

// Serves one request: the matched route's handler with the request unchanged and the
// route's path parameters, or the plain-text 404 reply.
void ServeHTTP(const patternMux& mux, middleware::ResponseWriter& w, const middleware::Request& r);

// A restore of a backup is the one body that holds a whole logbook: 16 MiB, where a logbook
// of 50,000 entries takes about 10.5 MB.
inline constexpr std::uint64_t kRestoreBodyLimit = std::uint64_t{16} << 20;

// The API's route table, each endpoint bound to the store's pool by WithDB.
std::shared_ptr<const patternMux> Routes(db::Database& database);
// The API handler: `routes` behind the site guard (with `site_rules`), CORS and Logging.
middleware::Handler New(std::shared_ptr<const patternMux> routes, middleware::SiteRules site_rules);
// The API handler of a fresh route table.
middleware::Handler New(db::Database& database, middleware::SiteRules site_rules);

}  // namespace router
