/*
 * Checks the lenient rules for reading request input: query strings, paging, and the conversion of
 * loosely typed JSON values. Query strings go through ParseQuery first, and QueryValue and
 * ReadPaging then work on its result, so the paging cases also depend on how escapes are decoded.
 * The converters anyToStr, anyToInt, anyToFloat and anyToFloat64 take a JsonAny directly, built by
 * small helpers. They disagree on purpose-built edge values such as zero, so each has its own
 * table.
 */
#include "handler/request_rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

namespace handler {
namespace {

// Works for each case struct here that has a `name`, whatever its other members are.
auto CaseName = [](const auto& info) { return info.param.name; };

// --- Query parameters -------------------------------------------------------------------

struct QueryCase {
  std::string name;
  std::string query;
  std::string key;
  // An empty string stands both for a missing parameter and for one with an empty value; the two
  // look alike to the caller.
  std::string want;
};

class QueryValueTest : public testing::TestWithParam<QueryCase> {};

TEST_P(QueryValueTest, ReadsFirstDecodableValue) {
  EXPECT_EQ(QueryValue(ParseQuery(GetParam().query), GetParam().key), GetParam().want);
}

// The query is cut at "&" and at the first "=" before escapes are decoded, so "a=x%26y" gives
// "x&y" in one piece. A pair with a malformed escape or a bare semicolon is dropped as a whole and
// the next one counts: in "a=1;b=2&a=3" the first pair goes and a is 3. An empty value is not
// dropped, so "a=&a=2" gives the empty string and not 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, QueryValueTest,
    testing::Values(QueryCase{"Simple", "a=1&b=2", "b", "2"}, QueryCase{"Absent", "a=1", "b", ""},
                    QueryCase{"EmptyQuery", "", "a", ""}, QueryCase{"NoEquals", "a&b=2", "a", ""},
                    QueryCase{"EmptyValue", "a=&a=2", "a", ""},
                    QueryCase{"FirstWins", "a=1&a=2", "a", "1"},
                    QueryCase{"SplitAtFirstEquals", "a=b=c", "a", "b=c"},
                    QueryCase{"EmptyPairsSkipped", "&&a=1&", "a", "1"},
                    QueryCase{"PlusIsBlank", "a=+5", "a", " 5"},
                    QueryCase{"EscapedPlus", "a=%2B5", "a", "+5"},
                    QueryCase{"LowerCaseEscape", "a=%2b%c3%a4", "a", "+\xC3\xA4"},
                    QueryCase{"EscapedName", "%61+b=1", "a b", "1"},
                    QueryCase{"EscapedAmpersand", "a=x%26y", "a", "x&y"},
                    QueryCase{"BadEscapeIgnored", "a=%zz&a=2", "a", "2"},
                    QueryCase{"ShortEscapeIgnored", "a=%2&a=2", "a", "2"},
                    QueryCase{"TrailingPercentIgnored", "a=5%", "a", ""},
                    QueryCase{"BadEscapeInNameIgnored", "a%=1&a=2", "a", "2"},
                    QueryCase{"SemicolonPairIgnored", "a=1;b=2&a=3", "a", "3"},
                    QueryCase{"SemicolonAloneIgnored", "b=1;&a=2", "b", ""},
                    QueryCase{"EscapedSemicolonKept", "a=1%3B2", "a", "1;2"},
                    QueryCase{"NameIsCaseSensitive", "A=1", "a", ""}),
    CaseName);

// --- Paging -----------------------------------------------------------------------------

struct PagingCase {
  std::string name;
  std::string query;
  int64_t limit;
  int64_t offset;
};

class ReadPagingTest : public testing::TestWithParam<PagingCase> {};

TEST_P(ReadPagingTest, FallsBackToDefaults) {
  // Reads through ParseQuery as a request would, so a value reaches the number parser already
  // unescaped.
  const Paging paging = ReadPaging(ParseQuery(GetParam().query));
  EXPECT_EQ(paging.limit, GetParam().limit);
  EXPECT_EQ(paging.offset, GetParam().offset);
}

// A limit below 1 or an unreadable one becomes 50, and a negative or unreadable offset becomes 0.
// 9223372036854775808 is one more than an int64_t can hold and counts as unreadable, while 1000000
// passes since no upper bound applies here. "%2B5" decodes to "+5" and reads as 5, but a bare "+5"
// decodes to " 5", whose blank makes it fall back to 50.
INSTANTIATE_TEST_SUITE_P(Cases, ReadPagingTest,
                         testing::Values(PagingCase{"Absent", "", 50, 0},
                                         PagingCase{"Given", "limit=10&offset=20", 10, 20},
                                         PagingCase{"Empty", "limit=&offset=", 50, 0},
                                         PagingCase{"LimitOne", "limit=1", 1, 0},
                                         PagingCase{"LimitZero", "limit=0", 50, 0},
                                         PagingCase{"LimitNegative", "limit=-1", 50, 0},
                                         PagingCase{"NotNumbers", "limit=abc&offset=abc", 50, 0},
                                         PagingCase{"NoUpperBound", "limit=1000000", 1000000, 0},
                                         PagingCase{"LimitBeyondRange", "limit=9223372036854775808",
                                                    50, 0},
                                         PagingCase{"EscapedPlus", "limit=%2B5", 5, 0},
                                         PagingCase{"BarePlusIsBlank", "limit=+5", 50, 0},
                                         PagingCase{"OffsetZero", "offset=0", 50, 0},
                                         PagingCase{"OffsetNegative", "offset=-3", 50, 0},
                                         PagingCase{"FirstValueWins", "limit=7&limit=8", 7, 0}),
                         CaseName);

// --- Loose converters -------------------------------------------------------------------

JsonAny Nothing() { return JsonAny{}; }
// The helpers fill JsonAny by position, in the order kind, text, number, boolean, so they depend
// on the order of its members.
JsonAny Text(std::string text) { return JsonAny{JsonAny::Kind::kText, std::move(text), 0, false}; }
JsonAny Number(double number) { return JsonAny{JsonAny::Kind::kNumber, "", number, false}; }
JsonAny Bool(bool boolean) { return JsonAny{JsonAny::Kind::kBool, "", 0, boolean}; }
JsonAny List() { return JsonAny{JsonAny::Kind::kList, "", 0, false}; }
JsonAny Object() { return JsonAny{JsonAny::Kind::kObject, "", 0, false}; }

struct StrCase {
  std::string name;
  JsonAny value;
  // nullopt means that the value counts as absent.
  std::optional<std::string> want;
};

class AnyToStrTest : public testing::TestWithParam<StrCase> {};

TEST_P(AnyToStrTest, Converts) { EXPECT_EQ(anyToStr(GetParam().value), GetParam().want); }

// Empty text and zero, also minus zero, count as absent, but false is written out as "false".
// Numbers use the shortest digits that identify the double, padded with zeros and without an
// exponent: 18446744073709551616 comes out as 18446744073709552000, and 1e23 as a 1 with 23 zeros
// although the stored double is slightly smaller.
INSTANTIATE_TEST_SUITE_P(
    Cases, AnyToStrTest,
    testing::Values(
        StrCase{"Nothing", Nothing(), std::nullopt}, StrCase{"Text", Text("Opel"), "Opel"},
        StrCase{"EmptyText", Text(""), std::nullopt}, StrCase{"Integer", Number(12), "12"},
        StrCase{"Fraction", Number(1.5), "1.5"}, StrCase{"Negative", Number(-3), "-3"},
        StrCase{"Zero", Number(0), std::nullopt}, StrCase{"MinusZero", Number(-0.0), std::nullopt},
        StrCase{"ShortestDigits", Number(0.1), "0.1"},
        StrCase{"LargeExact", Number(1e21), "1000000000000000000000"},
        StrCase{"LargeInexact", Number(1e23), "100000000000000000000000"},
        StrCase{"Small", Number(1e-7), "0.0000001"},
        StrCase{"SmallNegative", Number(-1.25e-5), "-0.0000125"},
        StrCase{"PointInside", Number(123456.789), "123456.789"},
        StrCase{"PaddedShortestDigits", Number(18446744073709551616.0), "18446744073709552000"},
        StrCase{"True", Bool(true), "true"}, StrCase{"False", Bool(false), "false"},
        StrCase{"List", List(), std::nullopt}, StrCase{"Object", Object(), std::nullopt}),
    CaseName);

TEST(AnyToStrExtremes, WritesEveryDigitWithoutExponent) {
  const std::string max = *anyToStr(Number(std::numeric_limits<double>::max()));
  // The largest double is about 1.7976931348623157e308: 17 significant digits and then 292 zeros
  // make 309 characters.
  EXPECT_EQ(max.size(), 309u);
  EXPECT_EQ(max.substr(0, 17), "17976931348623157");
  EXPECT_EQ(max.find_first_not_of('0', 17), std::string::npos);

  const std::string min = *anyToStr(Number(std::numeric_limits<double>::denorm_min()));
  // The smallest positive double is shortened to 5e-324, so the 5 stands at the 324th decimal
  // place, after 323 zeros.
  EXPECT_EQ(min, "0." + std::string(323, '0') + "5");
}

struct IntCase {
  std::string name;
  JsonAny value;
  std::optional<int64_t> want;
};

class AnyToIntTest : public testing::TestWithParam<IntCase> {};

TEST_P(AnyToIntTest, Converts) { EXPECT_EQ(anyToInt(GetParam().value), GetParam().want); }

// Text must be a whole number with nothing around it, so "2.5" and " 2" are absent, while the
// number 2.9 is cut towards zero to 2. Zero stays a value here, unlike in anyToStr. Numbers out of
// range give INT64_MIN on either side: 2^63 is already too large, and 9223372036854774784, which
// is 2^63 - 1024, is the largest double that still fits.
INSTANTIATE_TEST_SUITE_P(
    Cases, AnyToIntTest,
    testing::Values(
        IntCase{"Nothing", Nothing(), std::nullopt}, IntCase{"Text", Text("2"), 2},
        IntCase{"TextPlus", Text("+7"), 7}, IntCase{"EmptyText", Text(""), std::nullopt},
        IntCase{"WordText", Text("two"), std::nullopt},
        IntCase{"FractionText", Text("2.5"), std::nullopt},
        IntCase{"BlankText", Text(" 2"), std::nullopt}, IntCase{"Zero", Number(0), 0},
        IntCase{"Truncates", Number(2.9), 2}, IntCase{"TruncatesNegative", Number(-2.9), -2},
        IntCase{"LargestBelowLimit", Number(9223372036854774784.0), 9223372036854774784},
        IntCase{"Min", Number(-9223372036854775808.0), INT64_MIN},
        IntCase{"AboveRange", Number(9223372036854775808.0), INT64_MIN},
        IntCase{"FarAboveRange", Number(1e300), INT64_MIN},
        IntCase{"FarBelowRange", Number(-1e300), INT64_MIN}, IntCase{"True", Bool(true), 1},
        IntCase{"False", Bool(false), 0}, IntCase{"List", List(), std::nullopt},
        IntCase{"Object", Object(), std::nullopt}),
    CaseName);

struct FloatCase {
  std::string name;
  JsonAny value;
  std::optional<double> want;
};

class AnyToFloatTest : public testing::TestWithParam<FloatCase> {};

TEST_P(AnyToFloatTest, Converts) {
  EXPECT_EQ(anyToFloat(GetParam().value), GetParam().want);
  // anyToFloat64 follows the same rules but returns a plain double, so an absent value becomes 0
  // and can't be told from a real zero.
  EXPECT_EQ(anyToFloat64(GetParam().value), GetParam().want.value_or(0));
}

// Zero depends on where it comes from: the number 0 is absent, but the text "0" and the boolean
// false give a present 0.0. Text may group digits with an underscore, so "1_000" is 1000, while
// "inf", "nan" and a decimal comma are refused.
INSTANTIATE_TEST_SUITE_P(Cases, AnyToFloatTest,
                         testing::Values(FloatCase{"Nothing", Nothing(), std::nullopt},
                                         FloatCase{"Text", Text("12.5"), 12.5},
                                         FloatCase{"TextZeroIsPresent", Text("0"), 0.0},
                                         FloatCase{"TextUnderscore", Text("1_000"), 1000.0},
                                         FloatCase{"EmptyText", Text(""), std::nullopt},
                                         FloatCase{"TextInf", Text("inf"), std::nullopt},
                                         FloatCase{"TextNan", Text("nan"), std::nullopt},
                                         FloatCase{"TextComma", Text("12,5"), std::nullopt},
                                         FloatCase{"NumberZeroIsAbsent", Number(0), std::nullopt},
                                         FloatCase{"Number", Number(85), 85.0},
                                         FloatCase{"NegativeNumber", Number(-0.5), -0.5},
                                         FloatCase{"True", Bool(true), 1.0},
                                         FloatCase{"False", Bool(false), 0.0},
                                         FloatCase{"List", List(), std::nullopt},
                                         FloatCase{"Object", Object(), std::nullopt}),
                         CaseName);

}  // namespace
}  // namespace handler
