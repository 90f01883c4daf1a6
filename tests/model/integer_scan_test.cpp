/*
 * Checks that ScanInteger reads the integer at the start of a text: it passes over leading blanks,
 * takes at most one sign and then ASCII digits up to the first other byte. Without a digit, or
 * with a value outside the 64-bit range, the result is empty rather than zero or clamped. A line
 * feed before the number also makes it fail, although other blanks, a carriage return among them,
 * are passed over.
 */
#include "model/integer_scan.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace model {
namespace {

struct ScanCase {
  std::string name;
  std::string text;
  // Empty means that the scan fails, which keeps a failure apart from a scanned 0.
  std::optional<int64_t> want;
};

class ScanIntegerTest : public testing::TestWithParam<ScanCase> {};

TEST_P(ScanIntegerTest, ReadsLeadingInteger) {
  // Prints the input on failure, since the case name alone does not show its bytes.
  EXPECT_EQ(ScanInteger(GetParam().text), GetParam().want) << "text: " << GetParam().text;
}

// The multi-byte blanks are written as separate literals because a hex escape takes in each hex
// digit that follows; "\x85" joined to "7" would be read as one longer escape. The minimum has a
// magnitude one above the maximum, so reading the digits as a positive int64_t and negating
// afterwards would lose it. Trailing text is ignored, which is why "2020-05" gives 2020, while a
// blank between sign and digit leaves nothing to read.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScanIntegerTest,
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
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace model
