#include "base/number_text.h"

#include <charconv>
#include <system_error>

namespace base {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Reads a run of digits at `pos` into `out`; with `underscores`, a single "_" may stand
// between two digits and is left out. Returns how many digits it read.
std::size_t ReadDigits(std::string_view text, std::size_t& pos, bool hex, bool underscores,
                       std::string& out) {
  auto is_digit = [hex](char c) { return hex ? IsHexDigit(c) : IsDigit(c); };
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

SignedDecimal ReadSignedDecimal(std::string_view text) {
  SignedDecimal result;
  std::size_t pos = 0;
  const bool negative = !text.empty() && text.front() == '-';
  if (!text.empty() && (negative || text.front() == '+')) pos = 1;
  const std::size_t first_digit = pos;
  while (pos < text.size() && IsDigit(text[pos])) ++pos;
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
