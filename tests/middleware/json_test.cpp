/*
 * Compares, byte for byte, the text that the JSON appenders build with what is expected. Appenders
 * add to one JsonText, which holds both the text so far and an error; EncodeJson runs an encoder
 * and hands back either the text closed by a line feed or the error with empty text. Tables of
 * cases cover number notation, string escaping and the layout of objects and maps, and a seeded
 * random run compares numbers with the layouts of base/decimal.h.
 */
#include "middleware/json.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <random>
#include <string>

#include "base/decimal.h"

namespace middleware {
namespace {

// Meant for finite values; an error is reported as a failure, yet the text is still returned so
// that the caller's comparison shows it as well.
std::string RealText(double value) {
  JsonText json;
  AppendReal(json, value);
  EXPECT_FALSE(json.error.has_value());
  return json.out;
}

std::string StringText(std::string_view text) {
  JsonText json;
  AppendString(json, text);
  return json.out;
}

struct RealCase {
  std::string name;
  double value;
  std::string want;
};
void PrintTo(const RealCase& c, std::ostream* os) { *os << c.name; }

class JsonReal : public testing::TestWithParam<RealCase> {};

TEST_P(JsonReal, WritesShortestDigitsInTheRightNotation) {
  EXPECT_EQ(RealText(GetParam().value), GetParam().want);
}

// Plain notation covers magnitudes from 1e-6 up to but not including 1e21, padded with zeros after
// the shortest digits: 17 digits and four zeros for 123456789012345680000. Outside that range the
// exponent has no leading zero (1e-7, not 1e-07) and a plus sign when positive. The sign of -0 is
// kept, and 0.1 + 0.2 needs 17 digits because fewer would read back as a different double.
INSTANTIATE_TEST_SUITE_P(
    Cases, JsonReal,
    testing::Values(RealCase{"Zero", 0.0, "0"}, RealCase{"NegativeZero", -0.0, "-0"},
                    RealCase{"Hundred", 100.0, "100"}, RealCase{"FiftyThousand", 50000.0, "50000"},
                    RealCase{"OneTenth", 0.1, "0.1"}, RealCase{"Fraction", 1234.5, "1234.5"},
                    RealCase{"NegativeFraction", -7.25, "-7.25"},
                    RealCase{"SumNeedsAllDigits", 0.1 + 0.2, "0.30000000000000004"},
                    RealCase{"SmallestPlain", 1e-6, "0.000001"},
                    RealCase{"SmallPlainWithDigits", 0.000001234, "0.000001234"},
                    RealCase{"BelowPlainRange", 1e-7, "1e-7"},
                    RealCase{"NegativeBelowPlainRange", -1.5e-7, "-1.5e-7"},
                    RealCase{"ExponentTwoDigits", 2.5e-10, "2.5e-10"},
                    RealCase{"ExponentThreeDigits", 1e-100, "1e-100"},
                    RealCase{"SmallestSubnormal", 5e-324, "5e-324"},
                    RealCase{"LargePlain", 123456789012345680000.0, "123456789012345680000"},
                    RealCase{"LargestPlain", 999999999999999900000.0, "999999999999999900000"},
                    RealCase{"FromPlainRangeEnd", 1e21, "1e+21"},
                    RealCase{"NegativeLarge", -2.5e22, "-2.5e+22"},
                    RealCase{"Largest", std::numeric_limits<double>::max(),
                             "1.7976931348623157e+308"}),
    [](const auto& info) { return info.param.name; });

// The writer lays the digits out itself; the layouts of base/decimal.h are the reference.
TEST(JsonReal, WritesWhatTheDecimalLayoutsWriteForAnyValue) {
  // The fixed seed makes a failing value come back on the next run.
  std::mt19937_64 random(18);
  std::uniform_int_distribution<int> cents(0, 2000000);
  for (int i = 0; i < 200000; ++i) {
    // Any bit pattern (every exponent, subnormals), and figures as a logbook holds them:
    // readings, prices and quotients of them.
    double value = std::bit_cast<double>(random());
    // Odd rounds replace the bit pattern with 0.00 to 20000.00 divided by 1 to 7: 1000 cents in
    // round 3 give 10.00 / 4 = 2.5.
    if (i % 2 == 1) value = cents(random) / 100.0 / (1 + i % 7);
    // Patterns with all exponent bits set are infinities or NaN, for which RealText would report
    // an error.
    if (!std::isfinite(value)) continue;
    const base::ShortestDecimal d = base::ShortestDigits(value);
    const double magnitude = std::fabs(value);
    // Zero lies below 1e-6 but is written plainly, so it is tested by itself; the sign plays no
    // part in the choice.
    const bool plain = magnitude == 0 || (magnitude >= 1e-6 && magnitude < 1e21);
    ASSERT_EQ(RealText(value), plain ? base::PlainDecimal(d) : base::ExponentDecimal(d, 1))
        << std::bit_cast<uint64_t>(value);
  }
}

struct NonFiniteCase {
  std::string name;
  double value;
  std::string error;
};
void PrintTo(const NonFiniteCase& c, std::ostream* os) { *os << c.name; }

class JsonNonFinite : public testing::TestWithParam<NonFiniteCase> {};

TEST_P(JsonNonFinite, SetsTheErrorAndWritesNothing) {
  JsonText json;
  // Text already present shows that a refused value neither adds to it nor clears it.
  json.out = "[";
  AppendReal(json, GetParam().value);
  EXPECT_EQ(json.out, "[");
  EXPECT_EQ(json.error, GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JsonNonFinite,
    testing::Values(NonFiniteCase{"PlusInf", std::numeric_limits<double>::infinity(),
                                  "json: unsupported value: +Inf"},
                    NonFiniteCase{"MinusInf", -std::numeric_limits<double>::infinity(),
                                  "json: unsupported value: -Inf"},
                    NonFiniteCase{"NaN", std::nan(""), "json: unsupported value: NaN"}),
    [](const auto& info) { return info.param.name; });

// The infinity comes after the NaN and does not overwrite its error; the 1 written before them is
// dropped from the result.
TEST(JsonEncode, KeepsTheFirstErrorAndReturnsNoText) {
  EncodedJson encoded = EncodeJson([](JsonText& json) {
    AppendInt(json, 1);
    AppendReal(json, std::nan(""));
    AppendReal(json, std::numeric_limits<double>::infinity());
  });
  EXPECT_EQ(encoded.error, "json: unsupported value: NaN");
  EXPECT_EQ(encoded.text, "");
}

struct StringCase {
  std::string name;
  std::string text;
  std::string want;  // without the surrounding quotes
};
void PrintTo(const StringCase& c, std::ostream* os) { *os << c.name; }

class JsonString : public testing::TestWithParam<StringCase> {};

TEST_P(JsonString, EscapesByTheTextRules) {
  EXPECT_EQ(StringText(GetParam().text), "\"" + GetParam().want + "\"");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JsonString,
    testing::Values(
        StringCase{"Empty", "", ""}, StringCase{"QuoteAndBackslash", "a\"b\\c", "a\\\"b\\\\c"},
        StringCase{"LineBreaksAndTab", "1\n2\r3\t4", "1\\n2\\r3\\t4"},
        StringCase{"OtherControlBytes", std::string("\0\b\f\x1f", 4),
                   "\\u0000\\u0008\\u000c\\u001f"},
        StringCase{"DeleteStaysRaw", "\x7f", "\x7f"},
        StringCase{"HtmlCharacters", "<a href=\"x\">&</a>",
                   "\\u003ca href=\\\"x\\\"\\u003e\\u0026\\u003c/a\\u003e"},
        StringCase{"SlashStaysRaw", "km/l", "km/l"},
        StringCase{"ValidNonAsciiStaysRaw",
                   "Stra\xC3\x9F"
                   "e \xE2\x82\xAC \xF0\x9F\x9A\x97",
                   "Stra\xC3\x9F"
                   "e \xE2\x82\xAC \xF0\x9F\x9A\x97"},
        StringCase{"ReplacementCharacterStaysRaw", "\xEF\xBF\xBD", "\xEF\xBF\xBD"},
        StringCase{"HighestCodePointStaysRaw", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
        StringCase{"LineAndParagraphSeparators",
                   "a\xE2\x80\xA8"
                   "b\xE2\x80\xA9",
                   "a\\u2028b\\u2029"},
        StringCase{"NeighbourOfSeparatorsStaysRaw", "\xE2\x80\xAA", "\xE2\x80\xAA"},
        StringCase{"StrayContinuationByte", "a\x80z", "a\\ufffdz"},
        StringCase{"ByteNeverInUtf8", "\xFF", "\\ufffd"},
        StringCase{"TruncatedAtEnd", "x\xC3", "x\\ufffd"},
        StringCase{"TruncatedBeforeAscii",
                   "\xE2\x82"
                   "a",
                   "\\ufffd\\ufffda"},
        StringCase{"TruncatedFourByte", "\xF0\x9F\x98", "\\ufffd\\ufffd\\ufffd"},
        StringCase{"OverlongTwoByte", "\xC0\xAF", "\\ufffd\\ufffd"},
        StringCase{"OverlongThreeByte", "\xE0\x80\xAF", "\\ufffd\\ufffd\\ufffd"},
        StringCase{"OverlongFourByte", "\xF0\x80\x80\xAF", "\\ufffd\\ufffd\\ufffd\\ufffd"},
        StringCase{"Surrogate", "\xED\xA0\x80", "\\ufffd\\ufffd\\ufffd"},
        StringCase{"AboveHighestCodePoint", "\xF4\x90\x80\x80", "\\ufffd\\ufffd\\ufffd\\ufffd"},
        StringCase{"ValidAfterInvalidLead", "\xE2\xC3\xA9", "\\ufffd\xC3\xA9"}),
    [](const auto& info) { return info.param.name; });

struct ValueCase {
  std::string name;
  JsonEncoder encode;
  std::string want;
};
void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.name; }

class JsonValue : public testing::TestWithParam<ValueCase> {};

TEST_P(JsonValue, EncodesCompactlyWithOneLineFeed) {
  EncodedJson encoded = EncodeJson(GetParam().encode);
  EXPECT_FALSE(encoded.error.has_value());
  // The line feed is added by EncodeJson, not by the appenders, so nested values carry none.
  EXPECT_EQ(encoded.text, GetParam().want + "\n");
}

// Captures by value, because the encoder runs after this function has returned.
JsonEncoder Int(int64_t value) {
  return [value](JsonText& json) { AppendInt(json, value); };
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JsonValue,
    testing::Values(ValueCase{"Null", [](JsonText& json) { AppendNull(json); }, "null"},
                    ValueCase{"Booleans",
                              [](JsonText& json) {
                                // Two values in a row run together as "truefalse": the value
                                // appenders write no separators, so commas are up to the object
                                // functions or the caller.
                                AppendBool(json, true);
                                AppendBool(json, false);
                              },
                              "truefalse"},
                    ValueCase{"LowestInteger", Int(std::numeric_limits<int64_t>::min()),
                              "-9223372036854775808"},
                    ValueCase{"EmptyObject",
                              [](JsonText& json) {
                                JsonObject object = BeginObject(json);
                                EndObject(object);
                              },
                              "{}"},
                    ValueCase{"ObjectKeepsOrderAndEscapesKeys",
                              [](JsonText& json) {
                                JsonObject object = BeginObject(json);
                                // Keys go through `object` and values through `json`, yet both end
                                // up in the same text, so a value has to be appended before the
                                // next key. The second and third keys bring their own comma, and
                                // keys are escaped like strings.
                                AppendKey(object, "z<");
                                AppendInt(json, 1);
                                AppendKey(object, "a");
                                AppendString(json, "x");
                                AppendKey(object, "m");
                                AppendNull(json);
                                EndObject(object);
                              },
                              R"({"z\u003c":1,"a":"x","m":null})"},
                    ValueCase{"EnvelopeKeysSorted",
                              [](JsonText& json) {
                                JsonMap envelope;
                                // Inserted as total, success, data and written as data, success,
                                // total.
                                envelope["total"] = Int(3);
                                envelope["success"] = [](JsonText& j) { AppendBool(j, true); };
                                envelope["data"] = [](JsonText& j) { j.out += "[]"; };
                                AppendMap(json, envelope);
                              },
                              R"({"data":[],"success":true,"total":3})"},
                    ValueCase{"MapKeysInByteOrder",
                              [](JsonText& json) {
                                // Bytes are compared as unsigned: the empty key comes first, "Z"
                                // (0x5A) before "a" (0x61), "a" before the longer "ab", and 0xC3
                                // last, where a signed comparison would put it ahead of "Z".
                                AppendMap(json, JsonMap{{"\xC3\xA9", Int(4)},
                                                        {"a", Int(3)},
                                                        {"ab", Int(5)},
                                                        {"Z", Int(2)},
                                                        {"", Int(1)}});
                              },
                              "{\"\":1,\"Z\":2,\"a\":3,\"ab\":5,\"\xC3\xA9\":4}"},
                    ValueCase{"NestedMap",
                              [](JsonText& json) {
                                // The inner map is encoded while the outer one is being written,
                                // into the same text; an empty map appears as {}.
                                AppendMap(
                                    json,
                                    JsonMap{{"b", [](JsonText& j) { AppendMap(j, JsonMap{}); }},
                                            {"a", [](JsonText& j) { AppendReal(j, 0.5); }}});
                              },
                              R"({"a":0.5,"b":{}})"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace middleware
