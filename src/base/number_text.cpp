#include "base/number_text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

#include "base/text.h"

namespace base {
namespace {

// The UTF-8 forms of the non-ASCII space characters: U+0085, U+00A0, U+1680,
// U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F and U+3000.
constexpr std::array<std::string_view, 19> kUnicodeSpaces = {
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
    "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
    "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
    "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80",
};

// The length of the blank at the start of `text`, or 0 when it starts with none. A line
// feed is no blank here: it ends the search for the number.
std::size_t BlankLength(std::string_view text) {
  switch (text.front()) {
    case ' ':
    case '\t':
    case '\v':
    case '\f':
    case '\r':
      return 1;
    default:
      break;
  }
  for (std::string_view space : kUnicodeSpaces) {
    if (text.substr(0, space.size()) == space) return space.size();
  }
  return 0;
}

// Reads a run of digits at `pos` into `out`; with `underscores`, a single "_" may stand
// between two digits and is left out. Returns how many digits it read.
std::size_t ReadDigits(std::string_view text, std::size_t& pos, bool hex, bool underscores,
                       std::string& out) {
  auto is_digit = [hex](char c) { return hex ? IsHexDigit(c) : IsAsciiDigit(c); };
  std::size_t count = 0;
  while (pos < text.size()) {
    if (is_digit(text[pos])) {
      out += text[pos++];
      ++count;
    } else if (underscores && text[pos] == '_' && count > 0 && pos + 1 < text.size() &&
               is_digit(text[pos + 1])) {
      ++pos;
    } else {
      break;
    }
  }
  return count;
}

void ReadSign(std::string_view text, std::size_t& pos, std::string& out) {
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) out += text[pos++];
}

}  // namespace

std::optional<int64_t> ParseRequestInteger(std::string_view text) {
  NumberError error = NumberError::kNone;
  return ParseStoredInteger(text, error);
}

std::optional<double> ParseRequestReal(std::string_view text) {
  const std::optional<std::string> literal =
      RealLiteral(text, {.hexadecimal = true, .underscores = true});
  if (!literal) return std::nullopt;
  // strtod for the hexadecimal form, which from_chars reads only without its "0x". The
  // process keeps the C locale, so the decimal point is ".". Underflow gives 0 or a
  // subnormal value, which is kept; overflow gives infinity, which is not.
  char* end = nullptr;
  const double value = std::strtod(literal->c_str(), &end);
  if (end != literal->c_str() + literal->size() || std::isinf(value)) return std::nullopt;
  return value;
}

std::optional<double> ParseJsonNumber(const std::string& literal) {
  const double value = std::strtod(literal.c_str(), nullptr);
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<int64_t> ParseStoredInteger(std::string_view text, NumberError& error) {
  const SignedDecimal number = WholeSignedDecimal(text);
  error = number.error;
  if (error != NumberError::kNone) return std::nullopt;
  return number.value;
}

std::optional<double> ParseStoredReal(std::string_view text, NumberError& error) {
  error = NumberError::kSyntax;
  const std::optional<std::string> literal = RealLiteral(text, {});
  if (!literal) return std::nullopt;
  // from_chars reads a "-" itself but no "+".
  std::string_view number = *literal;
  if (number.front() == '+') number.remove_prefix(1);
  double value = 0;
  auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (ec == std::errc::result_out_of_range) error = NumberError::kRange;
  if (ec != std::errc() || end != number.data() + number.size()) return std::nullopt;
  error = NumberError::kNone;
  return value;
}

std::optional<int64_t> ScanFilterInteger(std::string_view text) {
  while (!text.empty()) {
    const std::size_t blank = BlankLength(text);
    if (blank == 0) break;
    text.remove_prefix(blank);
  }
  // Sign, digits as far as they go, range: whatever follows the digits is ignored.
  const SignedDecimal number = ReadSignedDecimal(text);
  if (number.error != NumberError::kNone) return std::nullopt;
  return number.value;
}

SignedDecimal ReadSignedDecimal(std::string_view text) {
  SignedDecimal result;
  std::size_t pos = 0;
  const bool negative = !text.empty() && text.front() == '-';
  if (!text.empty() && (negative || text.front() == '+')) pos = 1;
  const std::size_t first_digit = pos;
  while (pos < text.size() && IsAsciiDigit(text[pos])) ++pos;
  result.length = pos;
  if (pos == first_digit) {
    result.error = NumberError::kSyntax;
    return result;
  }
  // from_chars reads a "-" itself but no "+".
  const char* first = text.data() + (negative ? 0 : first_digit);
  const char* last = text.data() + pos;
  const auto [end, ec] = std::from_chars(first, last, result.value);
  if (ec != std::errc() || end != last) {
    result.value = 0;
    result.error = NumberError::kRange;
  }
  return result;
}

SignedDecimal WholeSignedDecimal(std::string_view text) {
  SignedDecimal result = ReadSignedDecimal(text);
  if (result.length != text.size()) {
    result.value = 0;
    result.error = NumberError::kSyntax;
  }
  return result;
}

std::optional<std::string> RealLiteral(std::string_view text, RealGrammar grammar) {
  std::string literal;
  std::size_t pos = 0;
  ReadSign(text, pos, literal);
  const bool hex = grammar.hexadecimal && text.size() - pos >= 2 && text[pos] == '0' &&
                   (text[pos + 1] == 'x' || text[pos + 1] == 'X');
  if (hex) {
    literal += "0x";
    pos += 2;
  }
  std::size_t mantissa_digits = ReadDigits(text, pos, hex, grammar.underscores, literal);
  if (pos < text.size() && text[pos] == '.') {
    literal += text[pos++];
    mantissa_digits += ReadDigits(text, pos, hex, grammar.underscores, literal);
  }
  if (mantissa_digits == 0) return std::nullopt;

  const bool has_exponent = pos < text.size() && (hex ? (text[pos] == 'p' || text[pos] == 'P')
                                                      : (text[pos] == 'e' || text[pos] == 'E'));
  if (hex && !has_exponent) return std::nullopt;  // the hexadecimal form needs its "p"
  if (has_exponent) {
    literal += text[pos++];
    ReadSign(text, pos, literal);
    if (ReadDigits(text, pos, /*hex=*/false, grammar.underscores, literal) == 0) {
      return std::nullopt;
    }
  }
  if (pos != text.size()) return std::nullopt;
  return literal;
}

}  // namespace base
