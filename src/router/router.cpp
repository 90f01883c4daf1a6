#include "router/router.h"

#include <utility>

#include "base/text.h"
#include "middleware/chain.h"

namespace router {
namespace {

// The segments of a text without its outer slashes, one after another. Every "/" splits,
// so "a//b" has an empty middle segment and "" is one empty segment.
class Segments {
 public:
  explicit Segments(std::string_view text) : rest_(base::Trim(text, "/")) {}

  // The next segment; nothing after the last.
  std::optional<std::string_view> Next() {
    if (done_) return std::nullopt;
    const size_t slash = rest_.find('/');
    const std::string_view segment = rest_.substr(0, slash);
    if (slash == std::string_view::npos) {
      done_ = true;
    } else {
      rest_.remove_prefix(slash + 1);
    }
    return segment;
  }
  bool Done() const { return done_; }

 private:
  std::string_view rest_;
  bool done_ = false;
};

// Whether `path` matches `pattern`; the parameters go into `params`, which also holds
// those of a failed attempt (the caller reuses it for the next route).
bool MatchSegments(std::string_view pattern, std::string_view path,
                   middleware::PathParams& params) {
  params.entries.clear();
  Segments expected(pattern);
  Segments actual(path);
  while (true) {
    const std::optional<std::string_view> want = expected.Next();
    const std::optional<std::string_view> got = actual.Next();
    if (!want || !got) return !want && !got;
    if (!want->empty() && want->front() == ':') {
      const std::string_view value = expected.Done() ? path.substr(path.rfind('/') + 1) : *got;
      params.entries.push_back(middleware::PathParam{want->substr(1), value});
    } else if (*want != *got) {
      return false;
    }
  }
}

}  // namespace

void HandleFunc(patternMux& mux, std::string method, std::string pattern,
                middleware::RouteHandler handler, std::optional<std::uint64_t> body_limit) {
  mux.routes.push_back(
      route{std::move(method), std::move(pattern), std::move(handler), body_limit});
}

std::optional<middleware::PathParams> matchPattern(std::string_view pattern,
                                                   std::string_view path) {
  middleware::PathParams params;
  if (!MatchSegments(pattern, path, params)) return std::nullopt;
  return params;
}

namespace {

// The first route whose method and pattern match, its parameters in `params`.
const route* FirstMatch(const patternMux& mux, std::string_view method, std::string_view path,
                        middleware::PathParams& params) {
  for (const route& candidate : mux.routes) {
    if (candidate.method == method && MatchSegments(candidate.pattern, path, params)) {
      return &candidate;
    }
  }
  return nullptr;
}

}  // namespace

std::optional<Match> match(const patternMux& mux, std::string_view method, std::string_view path) {
  Match found;
  const route* matched = FirstMatch(mux, method, path, found.params);
  if (matched == nullptr) return std::nullopt;
  found.handler = &matched->handler;
  return found;
}

std::optional<std::uint64_t> BodyLimitFor(const patternMux& mux, std::string_view method,
                                          std::string_view path) {
  middleware::PathParams params;
  const route* matched = FirstMatch(mux, method, path, params);
  return matched == nullptr ? std::nullopt : matched->body_limit;
}

void ServeHTTP(const patternMux& mux, middleware::ResponseWriter& w, const middleware::Request& r) {
  const std::optional<Match> found = match(mux, r.method, r.path);
  if (!found) {
    middleware::WriteNotFound(w);
    return;
  }
  (*found->handler)(w, r, found->params);
}

}  // namespace router
