#include "router/router.h"

#include <utility>

#include "middleware/chain.h"

namespace router {
namespace {

std::string_view TrimSlashes(std::string_view text) {
  size_t first = text.find_first_not_of('/');
  if (first == std::string_view::npos) return {};
  size_t last = text.find_last_not_of('/');
  return text.substr(first, last - first + 1);
}

// Every "/" splits, so "a//b" has an empty middle segment and "" is one empty segment.
std::vector<std::string_view> SplitSegments(std::string_view text) {
  std::vector<std::string_view> segments;
  size_t start = 0;
  while (true) {
    size_t slash = text.find('/', start);
    if (slash == std::string_view::npos) {
      segments.push_back(text.substr(start));
      return segments;
    }
    segments.push_back(text.substr(start, slash - start));
    start = slash + 1;
  }
}

}  // namespace

void HandleFunc(patternMux& mux, std::string method, std::string pattern,
                middleware::Handler handler) {
  mux.routes.push_back(route{std::move(method), std::move(pattern), std::move(handler)});
}

std::optional<Params> matchPattern(std::string_view pattern, std::string_view path) {
  std::vector<std::string_view> pattern_parts = SplitSegments(TrimSlashes(pattern));
  std::vector<std::string_view> path_parts = SplitSegments(TrimSlashes(path));
  if (pattern_parts.size() != path_parts.size()) return std::nullopt;

  Params params;
  for (size_t i = 0; i < pattern_parts.size(); ++i) {
    std::string_view expected = pattern_parts[i];
    if (!expected.empty() && expected.front() == ':') {
      params.insert_or_assign(std::string(expected.substr(1)), std::string(path_parts[i]));
    } else if (expected != path_parts[i]) {
      return std::nullopt;
    }
  }
  return params;
}

const middleware::Handler* match(const patternMux& mux, std::string_view method,
                                 std::string_view path) {
  for (const route& candidate : mux.routes) {
    if (candidate.method == method && matchPattern(candidate.pattern, path)) {
      return &candidate.handler;
    }
  }
  return nullptr;
}

void ServeHTTP(const patternMux& mux, middleware::ResponseWriter& w, const middleware::Request& r) {
  const middleware::Handler* endpoint = match(mux, r.method, r.path);
  if (endpoint == nullptr) {
    middleware::WriteNotFound(w);
    return;
  }
  (*endpoint)(w, r);
}

}  // namespace router
