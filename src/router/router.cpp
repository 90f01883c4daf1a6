#include "router/router.h"

#include <charconv>
#include <cstdint>
#include <system_error>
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

bool IsDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// An optional sign and decimal digits within the int64 range, nothing else.
std::optional<int64_t> ParseDecimalInteger(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    digits.remove_prefix(1);
  }
  if (!IsDigits(digits)) return std::nullopt;
  // from_chars takes a "-" but no "+"; the digits alone are read for a "+".
  std::string_view readable = !text.empty() && text.front() == '+' ? digits : text;
  int64_t value = 0;
  auto [end, ec] = std::from_chars(readable.data(), readable.data() + readable.size(), value);
  if (ec != std::errc() || end != readable.data() + readable.size()) return std::nullopt;
  return value;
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

std::optional<Match> match(const patternMux& mux, std::string_view method, std::string_view path) {
  for (const route& candidate : mux.routes) {
    if (candidate.method != method) continue;
    if (auto params = matchPattern(candidate.pattern, path)) {
      return Match{&candidate.handler, std::move(*params)};
    }
  }
  return std::nullopt;
}

void ServeHTTP(const patternMux& mux, middleware::ResponseWriter& w, const middleware::Request& r) {
  std::optional<Match> found = match(mux, r.method, r.path);
  if (!found) {
    middleware::WriteNotFound(w);
    return;
  }
  if (found->params.empty()) {
    (*found->handler)(w, r);
    return;
  }
  // Parameters that are not integers stay out; the map is published even when empty.
  std::map<std::string, int64_t> int_params;
  for (const auto& [name, value] : found->params) {
    if (auto number = ParseDecimalInteger(value)) int_params.emplace(name, *number);
  }
  middleware::Request with_params = r;
  with_params.context.int_params = std::move(int_params);
  (*found->handler)(w, with_params);
}

}  // namespace router
