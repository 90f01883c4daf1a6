/*
 * Pins down, in tables of text and expected value, how three number readers treat their input.
 * ParseRequestInteger and ParseRequestReal take the whole text or nothing, while ScanFilterInteger
 * skips leading blanks, reads an integer and ignores what follows it. The tables feed
 * parameterised tests, so a new case is a new row and needs no new test body. A row without a
 * value expects a refusal, which keeps bad text apart from a real zero.
 */
#include "base/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

namespace base {
namespace {

// gtest builds test names from this, so a case name may hold only letters, digits and underscores
// and must be unique within its instantiation. "Overflow" can stand under both Decimal and
// Hexadecimal because the prefix keeps them apart.
auto CaseName = [](const auto& info) { return info.param.name; };

// --- Request integer -------------------------------------------------------------------

struct IntegerCase {
  std::string name;
  std::string text;
  std::optional<int64_t> want;
};

class IntegerTextRule : public testing::TestWithParam<IntegerCase> {};

// Compares the optionals themselves: a refusal matches only std::nullopt, so a parser that gave 0
// for bad text would fail.
TEST_P(IntegerTextRule, ParsesWholeTextOnly) {
  EXPECT_EQ(ParseRequestInteger(GetParam().text), GetParam().want) << GetParam().text;
}

// The limits are not symmetric: "-9223372036854775808" is accepted although its digits are one
// above INT64_MAX, so a parser cannot read them as a positive int64_t and negate afterwards. "1.0"
// is refused even though its value is whole.
INSTANTIATE_TEST_SUITE_P(
    Cases, IntegerTextRule,
    testing::Values(
        IntegerCase{"Zero", "0", 0}, IntegerCase{"LeadingZeros", "007", 7},
        IntegerCase{"Plus", "+7", 7}, IntegerCase{"Minus", "-1", -1},
        IntegerCase{"MinusZero", "-0", 0}, IntegerCase{"Max", "9223372036854775807", INT64_MAX},
        IntegerCase{"Min", "-9223372036854775808", INT64_MIN},
        IntegerCase{"AboveMax", "9223372036854775808", std::nullopt},
        IntegerCase{"PlusAboveMax", "+9223372036854775808", std::nullopt},
        IntegerCase{"BelowMin", "-9223372036854775809", std::nullopt},
        IntegerCase{"Empty", "", std::nullopt}, IntegerCase{"LonePlus", "+", std::nullopt},
        IntegerCase{"LoneMinus", "-", std::nullopt}, IntegerCase{"TwoSigns", "+-1", std::nullopt},
        IntegerCase{"LeadingBlank", " 1", std::nullopt},
        IntegerCase{"TrailingBlank", "1 ", std::nullopt},
        IntegerCase{"Underscore", "1_0", std::nullopt},
        IntegerCase{"Fraction", "1.0", std::nullopt}, IntegerCase{"Hex", "0x10", std::nullopt},
        IntegerCase{"TrailingLetter", "12a", std::nullopt}),
    CaseName);

// --- Request real ----------------------------------------------------------------------

struct RealCase {
  std::string name;
  std::string text;
  std::optional<double> want;
};

class RealTextRule : public testing::TestWithParam<RealCase> {};

// The match is exact, with no tolerance. Minus zero equals zero here, which is why its sign has a
// test of its own.
TEST_P(RealTextRule, ParsesOnlyFiniteLiterals) {
  EXPECT_EQ(ParseRequestReal(GetParam().text), GetParam().want) << GetParam().text;
}

// An underscore between two digits is dropped in the whole part, the fraction and the exponent:
// "1_0.2_5e1_0" reads as 10.25e10. The two ends of the range differ: "1e400" is refused, but
// "1e-400" becomes 0. A zero stays 0 however large its exponent, so an exponent too long for an
// integer must not refuse the text.
INSTANTIATE_TEST_SUITE_P(
    Decimal, RealTextRule,
    testing::Values(
        RealCase{"Integer", "12", 12.0}, RealCase{"Fraction", "12.5", 12.5},
        RealCase{"LeadingPoint", ".5", 0.5}, RealCase{"TrailingPoint", "5.", 5.0},
        RealCase{"Plus", "+1.5", 1.5}, RealCase{"Minus", "-1.5", -1.5},
        RealCase{"LeadingZeros", "007", 7.0}, RealCase{"Exponent", "1e3", 1000.0},
        RealCase{"UpperExponent", "1E3", 1000.0}, RealCase{"SignedExponent", "25e-1", 2.5},
        RealCase{"PlusExponent", "1.5e+2", 150.0}, RealCase{"Underscore", "1_000", 1000.0},
        RealCase{"UnderscoresEverywhere", "1_0.2_5e1_0", 10.25e10},
        RealCase{"Max", "1.7976931348623157e308", std::numeric_limits<double>::max()},
        RealCase{"Overflow", "1e400", std::nullopt},
        RealCase{"NegativeOverflow", "-1e400", std::nullopt}, RealCase{"Underflow", "1e-400", 0.0},
        RealCase{"Subnormal", "5e-324", std::numeric_limits<double>::denorm_min()},
        RealCase{"ZeroHugeExponent", "0e99999999999999999999", 0.0}),
    CaseName);

// A hexadecimal real needs a "p" exponent, which counts powers of two: "0X1.8P3" is 1.5 times 8,
// so 12. In "0x1e3" the "e" is a digit, which leaves no exponent, and the text is refused.
// "0x1p1024" is the first power of two beyond the range of double.
INSTANTIATE_TEST_SUITE_P(Hexadecimal, RealTextRule,
                         testing::Values(RealCase{"Quarter", "0x1p-2", 0.25},
                                         RealCase{"UpperCase", "0X1.8P3", 12.0},
                                         RealCase{"Negative", "-0x10p0", -16.0},
                                         RealCase{"LeadingPoint", "0x.8p1", 1.0},
                                         RealCase{"TrailingPoint", "0x1.p1", 2.0},
                                         RealCase{"HexDigitUnderscore", "0xa_bp0", 171.0},
                                         RealCase{"ExponentUnderscore", "0x1p1_0", 1024.0},
                                         RealCase{"NoExponent", "0x10", std::nullopt},
                                         RealCase{"NoDigits", "0xp1", std::nullopt},
                                         RealCase{"DecimalExponentLetter", "0x1e3", std::nullopt},
                                         RealCase{"UnderscoreAfterPrefix", "0x_1p0", std::nullopt},
                                         RealCase{"Overflow", "0x1p1024", std::nullopt}),
                         CaseName);

// An underscore needs a digit on both sides: next to a point, an exponent letter, a sign, either
// end of the text or another underscore, it refuses the whole text. Words that strtod would read,
// such as "inf" and "nan", are refused too.
INSTANTIATE_TEST_SUITE_P(Rejected, RealTextRule,
                         testing::Values(RealCase{"Empty", "", std::nullopt},
                                         RealCase{"LoneSign", "-", std::nullopt},
                                         RealCase{"LonePoint", ".", std::nullopt},
                                         RealCase{"DecimalComma", "12,5", std::nullopt},
                                         RealCase{"LeadingBlank", " 12", std::nullopt},
                                         RealCase{"TrailingBlank", "12 ", std::nullopt},
                                         RealCase{"Unit", "12km", std::nullopt},
                                         RealCase{"Inf", "inf", std::nullopt},
                                         RealCase{"Infinity", "Infinity", std::nullopt},
                                         RealCase{"Nan", "nan", std::nullopt},
                                         RealCase{"TwoPoints", "1.2.3", std::nullopt},
                                         RealCase{"EmptyExponent", "1e", std::nullopt},
                                         RealCase{"SignOnlyExponent", "1e+", std::nullopt},
                                         RealCase{"TwoSigns", "+-1", std::nullopt},
                                         RealCase{"DoubleUnderscore", "1__0", std::nullopt},
                                         RealCase{"LeadingUnderscore", "_1", std::nullopt},
                                         RealCase{"TrailingUnderscore", "1_", std::nullopt},
                                         RealCase{"UnderscoreBeforePoint", "1_.5", std::nullopt},
                                         RealCase{"UnderscoreAfterPoint", "1._5", std::nullopt},
                                         RealCase{"UnderscoreBeforeExponent", "1_e5", std::nullopt},
                                         RealCase{"UnderscoreAfterSign", "-_1", std::nullopt}),
                         CaseName);

TEST(RealTextRuleSign, MinusZeroKeepsItsSign) {
  const std::optional<double> value = ParseRequestReal("-0");
  ASSERT_TRUE(value.has_value());
  // -0.0 == 0.0 holds, so comparing values would pass even with the sign lost; signbit tells them
  // apart.
  EXPECT_TRUE(std::signbit(*value));
}

// --- Filter scan -----------------------------------------------------------------------

struct ScanCase {
  std::string name;
  std::string text;
  std::optional<int64_t> want;
};

class ScanFilterIntegerTest : public testing::TestWithParam<ScanCase> {};

TEST_P(ScanFilterIntegerTest, ReadsLeadingInteger) {
  EXPECT_EQ(ScanFilterInteger(GetParam().text), GetParam().want) << "text: " << GetParam().text;
}

// Blank bytes and digit are separate literals because a hex escape swallows every hex digit after
// it, the 7 included. A line feed is no blank: behind the digits it is ignored, but in front it
// fails the scan, even after a carriage return or a space. The zero-width space U+200B, one past
// the hair space U+200A, is no blank either. Digits that run beyond int64_t are a failure, not a
// shortened number.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScanFilterIntegerTest,
    testing::Values(
        // Digits as far as they go; the rest is ignored.
        ScanCase{"Plain", "42", 42}, ScanCase{"TrailingLetters", "12abc", 12},
        ScanCase{"Fraction", "1.9", 1}, ScanCase{"DatePrefix", "2020-05", 2020},
        ScanCase{"TrailingLineFeed", "5\n", 5}, ScanCase{"LeadingZeros", "007", 7},
        ScanCase{"ManyLeadingZeros", "0000000000000000000000001", 1},
        // Signs.
        ScanCase{"Plus", "+3", 3}, ScanCase{"Minus", "-3", -3},
        ScanCase{"Max", "9223372036854775807", INT64_MAX},
        ScanCase{"Min", "-9223372036854775808", INT64_MIN},
        // Leading blanks, ASCII and Unicode.
        ScanCase{"Space", " 7", 7}, ScanCase{"AsciiBlanks", "\t\v\f\r 7", 7},
        ScanCase{"NextLine",
                 "\xC2\x85"
                 "7",
                 7},
        ScanCase{"NoBreakSpace",
                 "\xC2\xA0"
                 "7",
                 7},
        ScanCase{"OghamSpace",
                 "\xE1\x9A\x80"
                 "7",
                 7},
        ScanCase{"EnQuad",
                 "\xE2\x80\x80"
                 "7",
                 7},
        ScanCase{"HairSpace",
                 "\xE2\x80\x8A"
                 "7",
                 7},
        ScanCase{"LineSeparator",
                 "\xE2\x80\xA8"
                 "7",
                 7},
        ScanCase{"NarrowNoBreakSpace",
                 "\xE2\x80\xAF"
                 "7",
                 7},
        ScanCase{"MathSpace",
                 "\xE2\x81\x9F"
                 "7",
                 7},
        ScanCase{"IdeographicSpace",
                 "\xE3\x80\x80"
                 "-7",
                 -7},
        ScanCase{"MixedBlanks",
                 " \xC2\xA0\t\xE3\x80\x80"
                 "8",
                 8},
        // Failures.
        ScanCase{"Empty", "", std::nullopt}, ScanCase{"OnlyBlanks", "  ", std::nullopt},
        ScanCase{"Letters", "abc", std::nullopt}, ScanCase{"LoneMinus", "-", std::nullopt},
        ScanCase{"LetterFirst", "x12", std::nullopt}, ScanCase{"TwoSigns", "+-3", std::nullopt},
        ScanCase{"BlankAfterSign", "- 3", std::nullopt},
        ScanCase{"TwentyDigits", "12345678901234567890", std::nullopt},
        ScanCase{"AboveMax", "9223372036854775808", std::nullopt},
        ScanCase{"BelowMin", "-9223372036854775809", std::nullopt},
        ScanCase{"LineFeed", "\n5", std::nullopt},
        ScanCase{"CarriageReturnLineFeed", "\r\n5", std::nullopt},
        ScanCase{"BlankThenLineFeed", " \n5", std::nullopt},
        ScanCase{"ZeroWidthSpaceIsNoBlank",
                 "\xE2\x80\x8B"
                 "5",
                 std::nullopt},
        ScanCase{"FullWidthDigit", "\xEF\xBC\x95", std::nullopt}),
    CaseName);

}  // namespace
}  // namespace base
