// The request-reading rules that every endpoint shares: query parameters, paging, the
// path id, the loose converters and the limits on stored texts and figures. The number
// texts themselves follow the request rules of base/number_text.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/text.h"
#include "handler/json_body.h"
#include "middleware/http.h"
#include "model/change.h"
#include "model/listing.h"

namespace handler {

// A query decoded once: "&"-separated pairs, the first "=" splits name and value, "+"
// reads as a blank and percent escapes are decoded; a pair with a bad escape or a ";" is
// left out.
struct QueryParams {
  std::vector<std::pair<std::string, std::string>> pairs;  // in query order
};
QueryParams ParseQuery(std::string_view raw_query);

// The first value of `name`; absent and empty are alike (empty text).
std::string_view QueryValue(const QueryParams& query, std::string_view name);
// The first value of `name` when it is not empty.
std::optional<std::string> QueryText(const QueryParams& query, std::string_view name);
// The first value of `name` by the lenient filter scan; absent when empty or unreadable.
std::optional<int64_t> QueryFilterInteger(const QueryParams& query, std::string_view name);

struct Paging {
  int64_t limit = 50;
  int64_t offset = 0;
};
// `limit`: 50 when absent, not an integer text or below 1. `offset`: 0 likewise or below 0.
Paging ReadPaging(const QueryParams& query);

// The period of `date_from` and `date_to`, each as QueryText reads it.
model::Period ReadPeriod(const QueryParams& query);

// The id of the path: the route's path parameter "id" (for a route that ends in it, the
// text after the path's last "/") by the request integer rule.
std::optional<int64_t> extractID(const middleware::PathParams& path);

// A record's version as an entity tag: a strong tag of 16 lower-case hexadecimal digits.
std::string ETagText(uint64_t version);

// The condition of an If-Match header: std::nullopt without one. "*" matches any record;
// otherwise the strong tags of the list count, and weak or foreign tags match nothing, so
// that a header naming none of ours refuses the change.
std::optional<model::Condition> ReadIfMatch(const middleware::Request& r);

// Loose converters for values that a body gave as any JSON kind.
std::optional<std::string> anyToStr(const JsonAny& value);
std::optional<int64_t> anyToInt(const JsonAny& value);
std::optional<double> anyToFloat(const JsonAny& value);
double anyToFloat64(const JsonAny& value);

// Limits on what one request can make the logbook store. Texts are counted in
// characters (code points of the UTF-8 text).
inline constexpr size_t kShortTextLimit = 200;    // names, plates, kinds, dates, units
inline constexpr size_t kLongTextLimit = 10'000;  // descriptions and notes
// The largest magnitude of an odometer reading, a cost or a quantity: far above any real
// one, yet small enough that every sum of them stays finite and every whole number exact.
inline constexpr double kFigureLimit = 1e12;

// "invalid <key>" when `figure` is beyond kFigureLimit in magnitude; an absent one is none.
std::optional<std::string> BeyondFigureLimit(std::string_view key, std::optional<double> figure);

// Texts are counted in characters by base's rule.
using base::CharacterCount;

// "<key> too long" when `text` has more than `limit` characters; an absent text is none.
std::optional<std::string> TooLong(std::string_view key, const std::string& text, size_t limit);
std::optional<std::string> TooLong(std::string_view key, const std::optional<std::string>& text,
                                   size_t limit);

}  // namespace handler
