// The service's number-text rules, and the steps they share: an optional sign and
// decimal digits within the signed 64-bit range, and the grammar of a real literal.
//
//   rule                     reads                            entry point
//   request integer          ids, figures in bodies, paging   ParseRequestInteger
//   request real             figures in bodies                ParseRequestReal
//   stored integer           TEXT columns read as integers    ParseStoredInteger
//   stored real              TEXT columns read as reals       ParseStoredReal
//   filter scan (lenient)    integer filters of listings      ScanFilterInteger
//   JSON number              number literals of JSON bodies   ParseJsonNumber
//
// Written by hand because the rules differ from what strtoll/strtod accept (blanks,
// words, partial texts, hexadecimal forms) in ways the service must keep exactly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace base {

enum class NumberError { kNone, kSyntax, kRange };

// --- The rules ---------------------------------------------------------------------------

// The integer text of requests: an optional "+" or "-" and one or more decimal digits,
// nothing else, within the signed 64-bit range; leading zeros allowed.
std::optional<int64_t> ParseRequestInteger(std::string_view text);

// The real text of requests: a decimal or hexadecimal ("0x1.8p3") literal with optional
// sign, a single "_" allowed between digits; finite values only; underflow gives 0 or a
// subnormal value.
std::optional<double> ParseRequestReal(std::string_view text);

// The integer text of stored values: the same grammar as the request rule, with the kind
// of failure (kSyntax, kRange) in `error`, which read failures name.
std::optional<int64_t> ParseStoredInteger(std::string_view text, NumberError& error);

// The real text of stored values: a decimal literal (optional sign, digits with an
// optional ".", at least one digit, an optional exponent). No "inf", "nan", hexadecimal,
// underscores or blanks; a value beyond the range of a double, too large or too small,
// is a kRange failure.
std::optional<double> ParseStoredReal(std::string_view text, NumberError& error);

// The lenient reading of integer filter values: skips leading blanks (space, tab,
// vertical tab, form feed, carriage return and the Unicode space characters), then reads
// an optional "+" or "-" and at least one decimal digit, as far as the digits go: "12abc"
// gives 12, " 7" gives 7, "1.9" gives 1. Nothing when no digit follows, when a line feed
// comes before the number, or when the value does not fit a signed 64-bit integer.
std::optional<int64_t> ScanFilterInteger(std::string_view text);

// A number literal that the JSON grammar has already read, as a double: nothing when it
// is beyond the range of a double; underflow gives 0 or a subnormal value. Takes the
// literal as a std::string so that the C library reads it in place.
std::optional<double> ParseJsonNumber(const std::string& literal);

// --- The shared steps --------------------------------------------------------------------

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
