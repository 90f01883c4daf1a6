// The steps that the service's number-text rules share: an optional sign and decimal
// digits within the signed 64-bit range, and the grammar of a real literal. Each rule
// (the strict integer text of requests and of stored text, the lenient filter scan, the
// two real-text rules) keeps its own entry point and adds its own steps around these.
// Written by hand because the rules differ from what strtoll/strtod accept (blanks,
// words, partial texts) in ways the service must keep exactly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace base {

enum class NumberError { kNone, kSyntax, kRange };

struct SignedDecimal {
  int64_t value = 0;
  std::size_t length = 0;  // bytes of sign and digits read, also when out of range
  NumberError error = NumberError::kNone;
};

// Reads an optional "+" or "-" and then decimal digits from the start of `text`, as far
// as the digits go. kSyntax when no digit follows the sign; kRange when the number does
// not fit a signed 64-bit integer.
SignedDecimal ReadSignedDecimal(std::string_view text);

// The whole of `text` as an optional sign and decimal digits; kRange beyond the signed
// 64-bit range, kSyntax for anything else.
SignedDecimal WholeSignedDecimal(std::string_view text);

struct RealGrammar {
  bool hexadecimal = false;  // also "0x" hex digits with a point and a "p" exponent
  bool underscores = false;  // a single "_" between two digits
};

// When the whole of `text` is a real literal: an optional sign, digits with at most one
// "." and at least one digit, and an optional exponent ("e" or "E", an optional sign and
// decimal digits; for the hexadecimal form "p" or "P", which that form requires), gives
// the literal with any underscores removed, for strtod or from_chars to convert. Nothing
// otherwise (blanks, words such as "inf", a decimal comma, a unit after the number).
std::optional<std::string> RealLiteral(std::string_view text, RealGrammar grammar);

}  // namespace base
