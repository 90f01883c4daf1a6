/*
 * Handles text as bytes: trimming, ASCII case, percent-decoding, and measuring, cutting and
 * writing UTF-8. The functions share no state. Trim returns a view into its argument, which must
 * outlive it, while PercentDecode and FoldCase build new strings. Utf8SequenceLength is the one
 * that validates UTF-8; the others take the bytes as they come.
 */
#include "base/text.h"

#include <algorithm>

namespace base {

int HexDigitValue(char c) {
  if (IsAsciiDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  // The sizes are compared first because std::equal reads as many bytes of `b` as `a` has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return LowerAscii(x) == LowerAscii(y);
         });
}

std::string_view Trim(std::string_view text, std::string_view set) {
  const std::size_t first = text.find_first_not_of(set);
  // Empty text, or text made up of `set` alone, ends here; substr would throw on npos.
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(set) - first + 1);
}

std::optional<std::string> PercentDecode(std::string_view text, PlusSign plus) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      // Both digits must be there: "%4" at the end fails, "%41" gives "A".
      if (i + 2 >= text.size()) return std::nullopt;
      const int high = HexDigitValue(text[i + 1]);
      const int low = HexDigitValue(text[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      out.push_back(static_cast<char>(high * 16 + low));
      // Skips the digits, so decoded output is not decoded again: "%2541" becomes "%41".
      i += 2;
    } else {
      // Only a literal "+" can become a blank; "%2B" stays "+" in either mode.
      out.push_back(c == '+' && plus == PlusSign::kBlank ? ' ' : c);
    }
  }
  return out;
}

// Steps back from `limit` until the cut falls before a byte that starts a character: in "a€b",
// limit 3 moves back to 1. It gives up after `max_back` steps, perhaps still inside a run of
// continuation bytes. `limit` must be less than the text's size, since the byte at the cut is
// read.
std::size_t Utf8CutPoint(std::string_view text, std::size_t limit, std::size_t max_back) {
  std::size_t cut = limit;
  while (cut > 0 && limit - cut < max_back && IsUtf8Continuation(text[cut])) --cut;
  return cut;
}

// Gives 0 for empty, malformed or cut-off input; the helper checks the index before it reads.
std::size_t Utf8SequenceLength(std::string_view text) {
  if (text.empty()) return 0;
  auto in = [&](std::size_t i, unsigned char lo, unsigned char hi) {
    return i < text.size() && static_cast<unsigned char>(text[i]) >= lo &&
           static_cast<unsigned char>(text[i]) <= hi;
  };
  const auto lead = static_cast<unsigned char>(text[0]);
  if (lead < 0x80) return 1;
  // C0 and C1 could only begin overlong forms of ASCII, so they fall through to 0.
  if (lead >= 0xC2 && lead <= 0xDF) return in(1, 0x80, 0xBF) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    const unsigned char lo = lead == 0xE0 ? 0xA0 : 0x80;  // E0 80..9F would be overlong
    const unsigned char hi = lead == 0xED ? 0x9F : 0xBF;  // ED A0..BF would be a surrogate
    return in(1, lo, hi) && in(2, 0x80, 0xBF) ? 3 : 0;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    const unsigned char lo = lead == 0xF0 ? 0x90 : 0x80;  // F0 80..8F would be overlong
    const unsigned char hi = lead == 0xF4 ? 0x8F : 0xBF;  // F4 90.. is above U+10FFFF
    return in(1, lo, hi) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
  }
  return 0;
}

// Does not check its input: surrogates and values above U+10FFFF must be kept out by the caller.
void AppendUtf8(std::string& out, uint32_t code_point) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xC0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    // U+20AC becomes E2 82 AC: the top 4 bits, then 6 and 6.
    out += static_cast<char>(0xE0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code_point & 0x3F));
  }
}

std::size_t CharacterCount(std::string_view text) {
  std::size_t count = 0;
  // Counts the bytes that begin a character, so "é" (C3 A9) adds one.
  for (char c : text) count += !IsUtf8Continuation(c);
  return count;
}

std::string FoldCase(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    // U+017F (long s) and U+212A (Kelvin sign) are the non-ASCII characters that case-fold to
    // ASCII letters. Each shrinks to one byte, so offsets in the result may not fit the input.
    if (text.substr(i, 2) == "\xC5\xBF") {
      out += 's';
      i += 2;
    } else if (text.substr(i, 3) == "\xE2\x84\xAA") {
      out += 'k';
      i += 3;
    } else {
      out += LowerAscii(text[i]);
      ++i;
    }
  }
  return out;
}

}  // namespace base
