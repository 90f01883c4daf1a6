#include "model/integer_scan.h"

#include <array>

#include "base/number_text.h"

namespace model {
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
size_t BlankLength(std::string_view text) {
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

}  // namespace

std::optional<int64_t> ScanInteger(std::string_view text) {
  while (!text.empty()) {
    const size_t blank = BlankLength(text);
    if (blank == 0) break;
    text.remove_prefix(blank);
  }
  // Sign, digits as far as they go, range: whatever follows the digits is ignored.
  const base::SignedDecimal number = base::ReadSignedDecimal(text);
  if (number.error != base::NumberError::kNone) return std::nullopt;
  return number.value;
}

}  // namespace model
