#include "handler/request_rules.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <system_error>

#include "base/decimal.h"
#include "base/number_text.h"

namespace handler {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

int HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// Decodes "+" as a blank and %XX escapes; std::nullopt when a "%" is not followed by
// two hexadecimal digits.
std::optional<std::string> UnescapeQueryPart(std::string_view part) {
  std::string out;
  out.reserve(part.size());
  for (size_t i = 0; i < part.size(); ++i) {
    if (part[i] == '+') {
      out += ' ';
    } else if (part[i] == '%') {
      if (i + 2 >= part.size() || !IsHexDigit(part[i + 1]) || !IsHexDigit(part[i + 2])) {
        return std::nullopt;
      }
      out += static_cast<char>(HexValue(part[i + 1]) * 16 + HexValue(part[i + 2]));
      i += 2;
    } else {
      out += part[i];
    }
  }
  return out;
}

}  // namespace

std::optional<int64_t> ParseIntegerText(std::string_view text) {
  const base::SignedDecimal number = base::WholeSignedDecimal(text);
  if (number.error != base::NumberError::kNone) return std::nullopt;
  return number.value;
}

std::optional<double> ParseRealText(std::string_view text) {
  const std::optional<std::string> literal =
      base::RealLiteral(text, {.hexadecimal = true, .underscores = true});
  if (!literal) return std::nullopt;
  // The process keeps the C locale, so the decimal point is ".". Underflow gives 0 or a
  // subnormal value, which is kept; overflow gives infinity, which is not.
  char* end = nullptr;
  const double value = std::strtod(literal->c_str(), &end);
  if (end != literal->c_str() + literal->size() || std::isinf(value)) return std::nullopt;
  return value;
}

std::string QueryValue(std::string_view raw_query, std::string_view name) {
  while (!raw_query.empty()) {
    const size_t amp = raw_query.find('&');
    const std::string_view pair = raw_query.substr(0, amp);
    raw_query = amp == std::string_view::npos ? std::string_view() : raw_query.substr(amp + 1);
    if (pair.empty() || pair.find(';') != std::string_view::npos) continue;

    const size_t eq = pair.find('=');
    const std::optional<std::string> key = UnescapeQueryPart(pair.substr(0, eq));
    if (!key) continue;
    std::optional<std::string> value =
        UnescapeQueryPart(eq == std::string_view::npos ? std::string_view() : pair.substr(eq + 1));
    if (!value) continue;
    if (*key == name) return std::move(*value);
  }
  return "";
}

Paging ReadPaging(std::string_view raw_query) {
  Paging paging;
  if (const auto limit = ParseIntegerText(QueryValue(raw_query, "limit")); limit && *limit >= 1) {
    paging.limit = *limit;
  }
  if (const auto offset = ParseIntegerText(QueryValue(raw_query, "offset"));
      offset && *offset >= 0) {
    paging.offset = *offset;
  }
  return paging;
}

std::optional<int64_t> extractID(const middleware::Request& r) {
  const std::string_view path = r.path;
  const size_t slash = path.rfind('/');
  return ParseIntegerText(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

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
      return ParseIntegerText(value.text);
    case JsonAny::Kind::kNumber: {
      // Casting a double outside the int64 range is undefined, so check first.
      constexpr double kTwoTo63 = 9223372036854775808.0;
      if (value.number >= -kTwoTo63 && value.number < kTwoTo63) {
        return static_cast<int64_t>(value.number);
      }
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
      return ParseRealText(value.text);
    case JsonAny::Kind::kNumber:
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

size_t CharacterCount(std::string_view text) {
  // Every code point has exactly one byte that is not a continuation byte (10xxxxxx).
  size_t count = 0;
  for (char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

std::optional<std::string> TooLong(std::string_view key, const std::string& text, size_t limit) {
  // Bytes are never fewer than characters, so most texts need no counting.
  if (text.size() <= limit || CharacterCount(text) <= limit) return std::nullopt;
  return std::string(key) + " too long";
}

std::optional<std::string> TooLong(std::string_view key, const std::optional<std::string>& text,
                                   size_t limit) {
  return text ? TooLong(key, *text, limit) : std::nullopt;
}

}  // namespace handler
