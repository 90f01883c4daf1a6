/*
 * Turns the texts and loosely typed values of a request into typed ones, mostly with std::nullopt
 * for what is absent or unreadable. ParseQuery decodes the query once, and the query readers then
 * look names up through QueryValue. ETagText and TagVersion are two halves of one format, so a
 * change to either must be made in both; ReadIfMatch uses the latter to collect the versions a
 * client names. The converters and limit checks at the end work on values already taken from a
 * body.
 */
#include "handler/request_rules.h"

#include <cmath>
#include <limits>

#include "base/decimal.h"
#include "base/number_text.h"
#include "base/text.h"

namespace handler {

QueryParams ParseQuery(std::string_view raw_query) {
  QueryParams query;
  while (!raw_query.empty()) {
    const size_t amp = raw_query.find('&');
    const std::string_view pair = raw_query.substr(0, amp);
    // The npos case needs its own branch: npos + 1 wraps to 0, so substr would return the same
    // text again and the loop would never end.
    raw_query = amp == std::string_view::npos ? std::string_view() : raw_query.substr(amp + 1);
    if (pair.empty() || pair.find(';') != std::string_view::npos) continue;

    // Split before decoding, so that an escaped "%3D" or "%26" stays part of its name or value. A
    // pair without "=" becomes a name with an empty value.
    const size_t eq = pair.find('=');
    std::optional<std::string> name =
        base::PercentDecode(pair.substr(0, eq), base::PlusSign::kBlank);
    if (!name) continue;
    std::optional<std::string> value =
        base::PercentDecode(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1),
                            base::PlusSign::kBlank);
    if (!value) continue;
    query.pairs.emplace_back(std::move(*name), std::move(*value));
  }
  return query;
}

// The result is a view into `query`, so it must not outlive it. The first match wins: "a=1&a=2"
// gives "1", and "a=&a=2" gives the empty text.
std::string_view QueryValue(const QueryParams& query, std::string_view name) {
  for (const auto& [key, value] : query.pairs) {
    if (key == name) return value;
  }
  return {};
}

std::optional<std::string> QueryText(const QueryParams& query, std::string_view name) {
  const std::string_view value = QueryValue(query, name);
  if (value.empty()) return std::nullopt;
  return std::string(value);
}

std::optional<int64_t> QueryFilterInteger(const QueryParams& query, std::string_view name) {
  return base::ScanFilterInteger(QueryValue(query, name));
}

Paging ReadPaging(const QueryParams& query) {
  Paging paging;
  // A rejected text leaves the default in place: "limit=0" pages by 50. There is no upper bound
  // here.
  if (const auto limit = base::ParseRequestInteger(QueryValue(query, "limit"));
      limit && *limit >= 1) {
    paging.limit = *limit;
  }
  if (const auto offset = base::ParseRequestInteger(QueryValue(query, "offset"));
      offset && *offset >= 0) {
    paging.offset = *offset;
  }
  return paging;
}

model::Period ReadPeriod(const QueryParams& query) {
  return {.from = QueryText(query, "date_from"), .to = QueryText(query, "date_to")};
}

std::optional<int64_t> extractID(const middleware::PathParams& path) {
  return base::ParseRequestInteger(middleware::PathValue(path, "id"));
}

std::string ETagText(uint64_t version) {
  // Starts as 18 quotes; the loop overwrites positions 16 down to 1, lowest four bits first, and
  // leaves the outer two. Version 255 becomes fourteen zeros and "ff" between quotes.
  std::string tag(18, '"');
  for (int i = 16; i >= 1; --i, version >>= 4) {
    tag[static_cast<size_t>(i)] = base::HexDigitOf(static_cast<unsigned>(version & 0xF));
  }
  return tag;
}

namespace {

// The version of one strong tag as ETagText writes it.
std::optional<uint64_t> TagVersion(std::string_view tag) {
  // A weak tag fails here too: its W/ prefix makes the first character something other than a
  // quote.
  if (tag.size() != 18 || tag.front() != '"' || tag.back() != '"') return std::nullopt;
  uint64_t version = 0;
  for (char c : tag.substr(1, 16)) {
    const int digit = base::HexDigitValue(c);
    if (digit < 0) return std::nullopt;
    // Sixteen digits of four bits fill the 64 bits exactly, so no digit is shifted out.
    version = (version << 4) | static_cast<uint64_t>(digit);
  }
  return version;
}

}  // namespace

std::optional<model::Condition> ReadIfMatch(const middleware::Request& r) {
  const std::string* header = middleware::GetHeader(r.headers, "If-Match");
  if (header == nullptr) return std::nullopt;
  // Stays empty when no item is readable. That differs from std::nullopt, which means there was no
  // header and so no condition.
  model::Condition condition;
  std::string_view rest = *header;
  while (!rest.empty()) {
    const size_t comma = rest.find(',');
    const std::string_view item = base::Trim(rest.substr(0, comma), base::kFieldBlanks);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    if (item == "*") condition.any = true;
    if (auto version = TagVersion(item)) condition.versions.push_back(*version);
  }
  return condition;
}

// Empty text and the number 0 count as absent, but the text "0" is kept and false becomes "false".
std::optional<std::string> anyToStr(const JsonAny& value) {
  switch (value.kind) {
    case JsonAny::Kind::kText:
      if (value.text.empty()) return std::nullopt;
      return value.text;
    case JsonAny::Kind::kNumber:
      if (value.number == 0) return std::nullopt;
      return base::PlainDecimal(base::ShortestDigits(value.number));
    case JsonAny::Kind::kBool:
      return value.boolean ? "true" : "false";
    case JsonAny::Kind::kNothing:
    case JsonAny::Kind::kList:
    case JsonAny::Kind::kObject:
      break;
  }
  return std::nullopt;
}

std::optional<int64_t> anyToInt(const JsonAny& value) {
  switch (value.kind) {
    case JsonAny::Kind::kText:
      return base::ParseRequestInteger(value.text);
    case JsonAny::Kind::kNumber: {
      // Casting a double outside the int64 range is undefined, so check first.
      constexpr double kTwoTo63 = 9223372036854775808.0;
      // The upper bound is strict because 2^63 itself does not fit, while -2^63 does. The cast
      // drops the fraction: 2.9 gives 2 and -2.9 gives -2.
      if (value.number >= -kTwoTo63 && value.number < kTwoTo63) {
        return static_cast<int64_t>(value.number);
      }
      // Reached by numbers out of range on either side and by NaN, which fails both comparisons.
      // The caller gets a value here, not std::nullopt.
      return std::numeric_limits<int64_t>::min();
    }
    case JsonAny::Kind::kBool:
      return value.boolean ? 1 : 0;
    case JsonAny::Kind::kNothing:
    case JsonAny::Kind::kList:
    case JsonAny::Kind::kObject:
      break;
  }
  return std::nullopt;
}

std::optional<double> anyToFloat(const JsonAny& value) {
  switch (value.kind) {
    case JsonAny::Kind::kText:
      return base::ParseRequestReal(value.text);
    case JsonAny::Kind::kNumber:
      // The number 0 is absent here, unlike in anyToInt, whereas false still gives 0.0.
      // anyToFloat64 turns both into 0.
      if (value.number == 0) return std::nullopt;
      return value.number;
    case JsonAny::Kind::kBool:
      return value.boolean ? 1.0 : 0.0;
    case JsonAny::Kind::kNothing:
    case JsonAny::Kind::kList:
    case JsonAny::Kind::kObject:
      break;
  }
  return std::nullopt;
}

double anyToFloat64(const JsonAny& value) { return anyToFloat(value).value_or(0); }

// The limit itself passes: 200 two-byte characters are 400 bytes, so they are counted and then
// accepted at a limit of 200.
std::optional<std::string> TooLong(std::string_view key, const std::string& text, size_t limit) {
  // Bytes are never fewer than characters, so most texts need no counting.
  if (text.size() <= limit || CharacterCount(text) <= limit) return std::nullopt;
  return std::string(key) + " too long";
}

std::optional<std::string> TooLong(std::string_view key, const std::optional<std::string>& text,
                                   size_t limit) {
  // `*text` is a std::string, which selects the overload above and not this one again.
  return text ? TooLong(key, *text, limit) : std::nullopt;
}

std::optional<std::string> BeyondFigureLimit(std::string_view key, std::optional<double> figure) {
  // Exactly kFigureLimit passes. NaN fails the comparison and is therefore refused.
  if (!figure || std::fabs(*figure) <= kFigureLimit) return std::nullopt;
  return "invalid " + std::string(key);
}

}  // namespace handler
