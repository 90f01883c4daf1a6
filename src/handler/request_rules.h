// The request-reading rules that every endpoint shares: number texts, query
// parameters, paging, the loose converters and the path id.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "handler/json_body.h"
#include "middleware/http.h"

namespace handler {

// Integer-text rule: optional "+" or "-", one or more decimal digits, nothing else,
// within the signed 64-bit range; leading zeros allowed.
std::optional<int64_t> ParseIntegerText(std::string_view text);

// Real-text rule: a decimal or hexadecimal ("0x1.8p3") literal with optional sign, a
// single "_" allowed between digits; finite values only; underflow gives 0.
std::optional<double> ParseRealText(std::string_view text);

// Query parameters: "&"-separated pairs, the first "=" splits name and value, "+" reads
// as a blank and percent escapes are decoded; a pair with a bad escape or a ";" is
// ignored. The first value of a name wins; absent and empty are alike (empty text).
std::string QueryValue(std::string_view raw_query, std::string_view name);

struct Paging {
  int64_t limit = 50;
  int64_t offset = 0;
};
// `limit`: 50 when absent, not an integer text or below 1. `offset`: 0 likewise or below 0.
Paging ReadPaging(std::string_view raw_query);

// The integer after the last "/" of the request path.
std::optional<int64_t> extractID(const middleware::Request& r);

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

// The number of code points in the UTF-8 text `text`.
size_t CharacterCount(std::string_view text);

// "<key> too long" when `text` has more than `limit` characters; an absent text is none.
std::optional<std::string> TooLong(std::string_view key, const std::string& text, size_t limit);
std::optional<std::string> TooLong(std::string_view key, const std::optional<std::string>& text,
                                   size_t limit);

}  // namespace handler
