// Byte-level text rules that several layers share: ASCII digits and case, hexadecimal
// digits and percent escapes, UTF-8 sequences, code points and the case folding of keys.
// Written by hand because each must read bytes exactly and the C library's counterparts
// depend on the locale.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace base {

inline bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

// The value of a hexadecimal digit (either case), or -1 for any other byte.
int HexDigitValue(char c);

inline bool IsHexDigit(char c) { return HexDigitValue(c) >= 0; }

enum class HexCase { kLower, kUpper };

// The hexadecimal digit of the low four bits of `value`.
inline char HexDigitOf(unsigned value, HexCase letters = HexCase::kLower) {
  return (letters == HexCase::kUpper ? "0123456789ABCDEF" : "0123456789abcdef")[value & 0xF];
}

// "A" to "Z" as "a" to "z"; every other byte unchanged.
inline char LowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Whether `a` and `b` are equal once ASCII letters are folded to one case.
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b);

// Blanks of a header field's value (space and tab), and every ASCII white space.
inline constexpr std::string_view kFieldBlanks = " \t";
inline constexpr std::string_view kAsciiSpace = " \t\n\v\f\r";

// `text` without the bytes of `set` at either end ("/" for the outer slashes of a path).
std::string_view Trim(std::string_view text, std::string_view set);

// What a "+" stands for in percent-encoded text: itself (paths) or a blank (queries).
enum class PlusSign { kItself, kBlank };

// Decodes every "%XX" escape (hexadecimal digits of either case); nothing when a "%" is
// not followed by two hexadecimal digits.
std::optional<std::string> PercentDecode(std::string_view text, PlusSign plus = PlusSign::kItself);

// Whether `c` continues a UTF-8 sequence (10xxxxxx) rather than starting one.
inline bool IsUtf8Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Where to cut `text` at or before byte `limit` (below text.size()) so that no UTF-8
// sequence is split: `limit` moved back over continuation bytes, at most `max_back` of
// them. Each caller keeps its own bound, so that its output stays as it was: 3 is the
// most a well-formed sequence needs; a larger bound backs over a longer run of stray
// continuation bytes, down to 0.
std::size_t Utf8CutPoint(std::string_view text, std::size_t limit, std::size_t max_back);

// The length of the well-formed UTF-8 sequence that starts `text` (1 for ASCII), or 0
// when none does: an empty text, a stray continuation byte, an overlong form, a
// surrogate, a value above U+10FFFF, or a sequence cut short.
std::size_t Utf8SequenceLength(std::string_view text);

// Appends the UTF-8 form of `code_point` (at most U+10FFFF; a surrogate is written as
// its three bytes, so callers replace those first).
void AppendUtf8(std::string& out, uint32_t code_point);

// The number of code points in the UTF-8 text `text`: every byte that does not continue a
// sequence starts one.
std::size_t CharacterCount(std::string_view text);

// `text` with ASCII letters in lower case and the two non-ASCII characters that fold to
// ASCII letters (U+017F to "s", U+212A to "k") replaced by them: the case folding under
// which body keys match.
std::string FoldCase(std::string_view text);

}  // namespace base
