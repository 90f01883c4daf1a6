// The API router: the route table and its segment matcher.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.h"
#include "middleware/http.h"

namespace router {

using Params = std::map<std::string, std::string>;

struct route {
  std::string method;
  std::string pattern;
  middleware::Handler handler;
};

struct patternMux {
  std::vector<route> routes;
};

void HandleFunc(patternMux& mux, std::string method, std::string pattern,
                middleware::Handler handler);

// Leading and trailing "/" ignored, segments compared byte for byte, ":name" matches
// any segment (the empty one too). Nothing when the segment counts differ.
std::optional<Params> matchPattern(std::string_view pattern, std::string_view path);

// The endpoint of the first route whose method and pattern match, or nullptr.
const middleware::Handler* match(const patternMux& mux, std::string_view method,
                                 std::string_view path);

// Serves one request: the matched endpoint, or the plain-text 404 reply. The request goes
// on unchanged: every endpoint reads what it needs (the vehicle id too) from the path.
void ServeHTTP(const patternMux& mux, middleware::ResponseWriter& w, const middleware::Request& r);

// The API handler: the seven routes wrapped in WithDB, CORS and Logging.
middleware::Handler New(db::Database& database);

}  // namespace router
