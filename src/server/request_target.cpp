/*
 * Turns a request line's target into a decoded path and an undecoded query. ParseRequestTarget
 * answers "*" and an absolute form that ends after its host by itself, and hands other accepted
 * targets to SplitOrigin, an absolute one from its first "/" or "?" on. An empty result means that
 * the target cannot be read.
 */
#include "server/request_target.h"

#include "base/text.h"

namespace server {
namespace {

bool IsSchemeChar(char c, bool first) {
  bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (first) return letter;
  return letter || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// The length of a leading "scheme://", or 0.
size_t SchemeLength(std::string_view target) {
  size_t colon = target.find("://");
  if (colon == std::string_view::npos || colon == 0) return 0;
  for (size_t i = 0; i < colon; ++i) {
    if (!IsSchemeChar(target[i], i == 0)) return 0;
  }
  return colon + 3;
}

std::optional<RequestTarget> SplitOrigin(std::string_view path_and_query) {
  RequestTarget result;
  size_t question = path_and_query.find('?');
  // Cut before decoding, so a "%3F" ends up in the path as "?" instead of starting a query.
  if (question != std::string_view::npos) {
    result.raw_query = std::string(path_and_query.substr(question + 1));
    path_and_query = path_and_query.substr(0, question);
  }
  std::optional<std::string> path = base::PercentDecode(path_and_query);
  if (!path) return std::nullopt;
  result.path = std::move(*path);
  if (result.path.empty()) result.path.push_back('/');
  return result;
}

}  // namespace

std::optional<RequestTarget> ParseRequestTarget(std::string_view target) {
  if (target == "*") return RequestTarget{"*", ""};
  if (target.starts_with('/')) return SplitOrigin(target);
  size_t scheme = SchemeLength(target);
  if (scheme == 0) return std::nullopt;
  // The authority ends at the first "/" or "?" after "://".
  std::string_view rest = target.substr(scheme);
  size_t end = rest.find_first_of("/?");
  if (end == std::string_view::npos) return RequestTarget{"/", ""};
  return SplitOrigin(rest.substr(end));
}

}  // namespace server
