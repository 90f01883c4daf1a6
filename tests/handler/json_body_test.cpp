/*
 * Checks how JSON request bodies are decoded, from raw bytes up to filled record fields. The first
 * tables feed whole bodies to DecodeBody and look only at whether they decode; later tests look at
 * the kinds, texts and order of the members it returns. Single members then go through DecodeText,
 * DecodeOptionalText and DecodeAny, which differ in what null does to the target. The last part
 * uses DecodeFields, which takes a body and a list of key and target pairs in one call, to pin
 * down which field a key selects and which of several matching members wins.
 */
#include "handler/json_body.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace handler {
namespace {

// Generic because the suites have different parameter types; it needs only a `name` member.
// GoogleTest accepts ASCII letters, digits and underscores in such names and wants them unique
// within an instantiation.
auto CaseName = [](const auto& info) { return info.param.name; };

// --- Which bodies decode ----------------------------------------------------------------

struct BodyCase {
  std::string name;
  // Kept as std::string and not as a C string, so that a body can contain a NUL byte.
  std::string body;
  bool ok;
};

// One fixture serves several tables. The prefix of each instantiation becomes part of the test
// name, which is why "Unclosed" can appear both under ObjectGrammar and under Nested.
class DecodeBodySyntax : public testing::TestWithParam<BodyCase> {};

TEST_P(DecodeBodySyntax, AcceptsOnlyAnObjectOrNullFirst) {
  // Only success or failure is compared here, so these cases say nothing about what the decoded
  // members hold.
  EXPECT_EQ(DecodeBody(GetParam().body).has_value(), GetParam().ok) << GetParam().body;
}

// Decoding stops after the first value, so whatever follows it is not looked at: "{}{}" and even
// "nullx" pass. The first value itself must be complete, so "nul" and "nulx" fail. Blanks are the
// four that JSON knows (space, tab, CR, LF); a form feed or a byte order mark in front makes the
// body fail.
INSTANTIATE_TEST_SUITE_P(
    FirstValue, DecodeBodySyntax,
    testing::Values(BodyCase{"EmptyObject", "{}", true},
                    BodyCase{"Blanks", " \t\r\n{ \t\r\n\"a\" \n: \n1 \n} ", true},
                    BodyCase{"Null", "null", true}, BodyCase{"NullWithBlanks", " \n null ", true},
                    BodyCase{"NullThenBytes", "nullx", true},
                    BodyCase{"ObjectThenGarbage", "{\"a\":1} trailing {[", true},
                    BodyCase{"TwoObjects", "{}{}", true}, BodyCase{"Empty", "", false},
                    BodyCase{"OnlyBlanks", " \n\t", false}, BodyCase{"OtherBlank", "\f{}", false},
                    BodyCase{"ByteOrderMark", "\xEF\xBB\xBF{}", false},
                    BodyCase{"List", "[]", false}, BodyCase{"String", "\"a\"", false},
                    BodyCase{"Number", "1", false}, BodyCase{"True", "true", false},
                    BodyCase{"CutNull", "nul", false}, BodyCase{"MisspeltNull", "nulx", false},
                    BodyCase{"NotJson", "name=Van", false}),
    CaseName);

// Inside the object the bytes after a value do matter: "nullx" fails as a member's value because a
// comma or a closing brace must follow, although the same bytes pass as a whole body.
INSTANTIATE_TEST_SUITE_P(ObjectGrammar, DecodeBodySyntax,
                         testing::Values(BodyCase{"Unclosed", "{\"a\":1", false},
                                         BodyCase{"OnlyOpen", "{", false},
                                         BodyCase{"TrailingComma", "{\"a\":1,}", false},
                                         BodyCase{"LeadingComma", "{,\"a\":1}", false},
                                         BodyCase{"MissingColon", "{\"a\" 1}", false},
                                         BodyCase{"MissingValue", "{\"a\":}", false},
                                         BodyCase{"MissingComma", "{\"a\":1 \"b\":2}", false},
                                         BodyCase{"BareKey", "{a:1}", false},
                                         BodyCase{"NumberKey", "{1:1}", false},
                                         BodyCase{"SingleQuotes", "{'a':1}", false},
                                         BodyCase{"LiteralWithTail", "{\"a\":nullx}", false},
                                         BodyCase{"CutLiteral", "{\"a\":tru}", false},
                                         BodyCase{"UpperCaseLiteral", "{\"a\":True}", false}),
                         CaseName);

// DecodeBody checks how a number is written, not how large it is. 1e400 lies beyond the range of a
// double and still passes here; the range is checked when a member is decoded into a field, as the
// Overflow cases of DecodeAnyTest show.
INSTANTIATE_TEST_SUITE_P(
    Numbers, DecodeBodySyntax,
    testing::Values(
        BodyCase{"Zero", "{\"a\":0}", true}, BodyCase{"MinusZero", "{\"a\":-0}", true},
        BodyCase{"Full", "{\"a\":-12.5e+3}", true}, BodyCase{"UpperExponent", "{\"a\":1E5}", true},
        BodyCase{"HugeUnderUnknownKey", "{\"a\":1e400}", true},
        BodyCase{"LeadingZero", "{\"a\":01}", false}, BodyCase{"LeadingPlus", "{\"a\":+1}", false},
        BodyCase{"LonePoint", "{\"a\":1.}", false}, BodyCase{"LeadingPoint", "{\"a\":.5}", false},
        BodyCase{"EmptyExponent", "{\"a\":1e}", false}, BodyCase{"LoneMinus", "{\"a\":-}", false},
        BodyCase{"Hex", "{\"a\":0x10}", false}, BodyCase{"Infinity", "{\"a\":Infinity}", false},
        BodyCase{"NaN", "{\"a\":NaN}", false}),
    CaseName);

// Broken UTF-8 does not make a body fail, but raw control bytes and malformed escapes do. RawNul
// passes its length of 9 explicitly, since a std::string built from the bare literal would end at
// the NUL and turn the case into an unterminated string.
INSTANTIATE_TEST_SUITE_P(
    Strings, DecodeBodySyntax,
    testing::Values(BodyCase{"AllEscapes", R"({"a":"\"\\\/\b\f\n\r\t\u00e4"})", true},
                    BodyCase{"InvalidUtf8", "{\"a\":\"\xFF\xC0\"}", true},
                    BodyCase{"RawControlByte", "{\"a\":\"x\ty\"}", false},
                    BodyCase{"RawNul", std::string("{\"a\":\"\0\"}", 9), false},
                    BodyCase{"UnknownEscape", R"({"a":"\x"})", false},
                    BodyCase{"ShortUnicodeEscape", R"({"a":"\u12"})", false},
                    BodyCase{"BadHexInEscape", R"({"a":"\u12G4"})", false},
                    BodyCase{"BadEscapeAfterHighSurrogate", R"({"a":"\uD800\uZZZZ"})", false},
                    BodyCase{"Unterminated", "{\"a\":\"abc}", false}),
    CaseName);

// Lists and objects inside the body are checked although their content is not kept.
INSTANTIATE_TEST_SUITE_P(
    Nested, DecodeBodySyntax,
    testing::Values(BodyCase{"Mixed", R"({"a":[1,"x",true,false,null,{},[],{"b":[{"c":-1.5e3}]}]})",
                             true},
                    BodyCase{"EmptyContainers", "{\"a\":[ ],\"b\":{ }}", true},
                    BodyCase{"InvalidUtf8Skipped", "{\"a\":[\"\xFF\"],\"b\":{\"\xC3\":1}}", true},
                    BodyCase{"HugeNumberSkipped", "{\"a\":[1e400]}", true},
                    BodyCase{"ListTrailingComma", "{\"a\":[1,]}", false},
                    BodyCase{"ListLeadingComma", "{\"a\":[,1]}", false},
                    BodyCase{"ListMissingComma", "{\"a\":[1 2]}", false},
                    BodyCase{"ObjectTrailingComma", "{\"a\":{\"b\":1,}}", false},
                    BodyCase{"ObjectMissingValue", "{\"a\":{\"b\"}}", false},
                    BodyCase{"ObjectNumberKey", "{\"a\":{1:2}}", false},
                    BodyCase{"MismatchedBrackets", "{\"a\":[}]}", false},
                    BodyCase{"Unclosed", "{\"a\":[[1]}", false},
                    BodyCase{"BadNumberInside", "{\"a\":[01]}", false},
                    BodyCase{"BadStringInside", "{\"a\":{\"b\":\"\\q\"}}", false},
                    BodyCase{"BadLiteralInside", "{\"a\":[nul]}", false}),
    CaseName);

// Nested `levels` lists under the key "a" of the top-level object.
std::string NestedLists(size_t levels) {
  // With two levels this gives {"a":[[]]}, which is three levels deep once the outer object is
  // counted.
  return "{\"a\":" + std::string(levels, '[') + std::string(levels, ']') + "}";
}

TEST(DecodeBodyDepth, AllowsTenThousandLevelsWithTheTopObject) {
  // 9999 lists and the outer object make exactly 10000 levels, the deepest body accepted; one more
  // list makes 10001 and fails.
  EXPECT_TRUE(DecodeBody(NestedLists(9999)).has_value());
  EXPECT_FALSE(DecodeBody(NestedLists(10000)).has_value());
}

TEST(DecodeBodyDepth, VeryDeepNestingFailsWithoutExhaustingTheStack) {
  // Ten times the limit: a reader that recursed through all the levels before checking the depth
  // could run out of stack and end the test program instead of returning a failure.
  EXPECT_FALSE(DecodeBody(NestedLists(100000)).has_value());
  std::string objects = "{\"a\":";
  // Objects are tried as well as lists because each nested object also brings a key and a colon to
  // read. The braces stay open, so the result is a failure at any depth and the point is that the
  // call returns.
  for (int i = 0; i < 100000; ++i) objects += "{\"a\":";
  EXPECT_FALSE(DecodeBody(objects).has_value());
}

// --- What the members hold --------------------------------------------------------------

TEST(DecodeBodyMembers, KeepsMembersInOrderWithTheirKinds) {
  const auto body = DecodeBody(
      R"({"s":"x","n":-1.50e2,"t":true,"f":false,"z":null,"l":[1],"o":{"k":2},"s":"y"})");
  // An ASSERT and not an EXPECT, because the lines below dereference the optional.
  ASSERT_TRUE(body.has_value());
  EXPECT_FALSE(body->is_null);
  using Kind = BodyMember::Kind;
  // The key "s" is listed twice on purpose: DecodeBody keeps duplicates as separate members in
  // body order and leaves it to later steps to decide which one counts.
  const std::vector<std::pair<std::string, Kind>> want = {
      {"s", Kind::kText}, {"n", Kind::kNumber}, {"t", Kind::kBool},   {"f", Kind::kBool},
      {"z", Kind::kNull}, {"l", Kind::kList},   {"o", Kind::kObject}, {"s", Kind::kText}};
  // Must stop the test on a mismatch, since the loop indexes both vectors by the same position.
  ASSERT_EQ(body->members.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(body->members[i].key, want[i].first) << i;
    EXPECT_EQ(body->members[i].kind, want[i].second) << i;
  }
  EXPECT_EQ(body->members[0].text, "x");
  EXPECT_EQ(body->members[1].text, "-1.50e2");  // the literal as written
  EXPECT_TRUE(body->members[2].boolean);
  EXPECT_FALSE(body->members[3].boolean);
  // The second "s" has its own text, and the first one at index 0 still holds "x".
  EXPECT_EQ(body->members[7].text, "y");
}

TEST(DecodeBodyMembers, NullBodyHasNoMembers) {
  // The object after null looks like a body with a member, but reading ends with the first value,
  // so its "name" must not turn up.
  const auto body = DecodeBody("null {\"name\":\"x\"}");
  ASSERT_TRUE(body.has_value());
  // The flag is what tells a null body from an empty object, as both have no members.
  EXPECT_TRUE(body->is_null);
  EXPECT_TRUE(body->members.empty());
}

struct StringCase {
  std::string name;
  std::string json;  // a JSON string literal, quotes included
  // The expected bytes in UTF-8, after escapes are resolved and invalid input is replaced.
  std::string want;
};

class DecodeStringTest : public testing::TestWithParam<StringCase> {};

// Decodes the literal both as a key and as a value.
TEST_P(DecodeStringTest, DecodesKeyAndValue) {
  // The literal is pasted in twice, so the case Plain becomes {"name":"name"} and Empty becomes
  // {"":""}. Keys and values must come out the same, or a key could fail to match its field
  // although the same text is fine as a value.
  const auto body = DecodeBody("{" + GetParam().json + ":" + GetParam().json + "}");
  ASSERT_TRUE(body.has_value());
  ASSERT_EQ(body->members.size(), 1u);
  EXPECT_EQ(body->members[0].key, GetParam().want);
  EXPECT_EQ(body->members[0].text, GetParam().want);
}

// The replacement character U+FFFD in UTF-8. As a macro it joins with neighbouring literals at
// compile time, and because each literal's escapes are read before joining, the "A" in FFFD "A" is
// not taken as another hex digit.
#define FFFD "\xEF\xBF\xBD"

// A surrogate pair becomes one character: D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 =
// 0x1F600, the bytes F0 9F 98 80. A surrogate without its partner becomes one U+FFFD, and in
// TwoHighsThenLow the second high one still pairs with the low one. Raw invalid bytes are replaced
// one by one, not per sequence: the cut E2 82 gives two replacements, the encoded surrogate ED A0
// 80 three.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeStringTest,
    testing::Values(
        StringCase{"Plain", R"("name")", "name"}, StringCase{"Empty", R"("")", ""},
        StringCase{"Escapes", R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
        StringCase{"UnicodeEscapes", R"("\u0041\u00E4\u20ac")", "A\xC3\xA4\xE2\x82\xAC"},
        StringCase{"EscapedNul", R"("a\u0000b")", std::string("a\0b", 3)},
        StringCase{"SurrogatePair", R"("\uD83D\uDE00")", "\xF0\x9F\x98\x80"},
        StringCase{"LoneHighSurrogate", R"("\uD83Dx")", FFFD "x"},
        StringCase{"LoneLowSurrogate", R"("\uDE00")", FFFD},
        StringCase{"HighThenNonSurrogate", R"("\uD83D\u0041")", FFFD "A"},
        StringCase{"TwoHighsThenLow", R"("\uD83D\uD83D\uDE00")", FFFD "\xF0\x9F\x98\x80"},
        StringCase{"RawMultiByte", "\"\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80\"",
                   "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80"},
        StringCase{"RawReplacementCharacter", "\"" FFFD "\"", FFFD},
        StringCase{"InvalidByte",
                   "\"a\xFF"
                   "b\"",
                   "a" FFFD "b"},
        StringCase{"StrayContinuation", "\"\x80\"", FFFD},
        StringCase{"OverlongSlash", "\"\xC0\xAF\"", FFFD FFFD},
        StringCase{"CutSequence", "\"\xE2\x82x\"", FFFD FFFD "x"},
        StringCase{"CutAtQuote", "\"\xF0\x9F\x98\"", FFFD FFFD FFFD},
        StringCase{"EncodedSurrogate", "\"\xED\xA0\x80\"", FFFD FFFD FFFD},
        StringCase{"BeyondUnicode", "\"\xF4\x90\x80\x80\"", FFFD FFFD FFFD FFFD},
        StringCase{"Delete", "\"\x7F\"", "\x7F"}),
    CaseName);

#undef FFFD

// --- Decoding members into fields -------------------------------------------------------

// The single member of `body`.
BodyMember Member(const std::string& body) {
  const auto decoded = DecodeBody(body);
  // EXPECT is used because the fatal ASSERT macros need a function returning void, and this one
  // returns a member.
  EXPECT_TRUE(decoded.has_value()) << body;
  EXPECT_EQ(decoded ? decoded->members.size() : 0, 1u) << body;
  // After a failed check the helper still has to return something, so it hands back an empty
  // member instead of indexing a vector with no elements.
  return decoded && !decoded->members.empty() ? decoded->members[0] : BodyMember{};
}

TEST(DecodeTextTest, StringSetsNullKeepsOtherKindsFail) {
  // Starts with a value, so that null leaving the field alone can be told from null emptying it.
  // The field is carried from step to step, which makes the order of the steps matter.
  std::string field = "old";
  EXPECT_TRUE(DecodeText(Member(R"({"k":null})"), field));
  EXPECT_EQ(field, "old");
  EXPECT_TRUE(DecodeText(Member(R"({"k":""})"), field));
  EXPECT_EQ(field, "");
  EXPECT_TRUE(DecodeText(Member(R"({"k":"new"})"), field));
  EXPECT_EQ(field, "new");
  // Nothing is converted into text here: the number 3 is refused and does not become "3". What the
  // field holds after a refusal is not checked.
  for (const char* body : {R"({"k":3})", R"({"k":true})", R"({"k":[]})", R"({"k":{}})"}) {
    EXPECT_FALSE(DecodeText(Member(body), field)) << body;
  }
}

TEST(DecodeOptionalTextTest, StringSetsNullClearsOtherKindsFail) {
  std::optional<std::string> field;
  EXPECT_TRUE(DecodeOptionalText(Member(R"({"k":"x"})"), field));
  EXPECT_EQ(field, "x");
  // The field still holds "x" from the step before, so nullopt can only come from the null
  // clearing it. This is where it differs from DecodeText, which keeps the earlier value.
  EXPECT_TRUE(DecodeOptionalText(Member(R"({"k":null})"), field));
  EXPECT_EQ(field, std::nullopt);
  for (const char* body : {R"({"k":3})", R"({"k":false})", R"({"k":[]})", R"({"k":{}})"}) {
    EXPECT_FALSE(DecodeOptionalText(Member(body), field)) << body;
  }
}

struct AnyCase {
  std::string name;
  std::string body;
  // When false, `kind` and `number` are not compared and their values in the table have no
  // meaning.
  bool ok;
  JsonAny::Kind kind;
  // Cases that are not numbers leave this at 0 and thereby check that the earlier number is gone.
  double number = 0;
};

class DecodeAnyTest : public testing::TestWithParam<AnyCase> {};

TEST_P(DecodeAnyTest, HoldsWhatTheBodyGave) {
  // Every part is filled beforehand, so a decoder that set only the part it needs would be caught:
  // after null, for example, a number of 7 instead of 0 fails the test.
  JsonAny field{JsonAny::Kind::kText, "earlier", 7, true};
  // Has to stop on a mismatch, because the lines below look at the field only for bodies that
  // decode.
  ASSERT_EQ(DecodeAny(Member(GetParam().body), field), GetParam().ok);
  if (!GetParam().ok) return;
  EXPECT_EQ(field.kind, GetParam().kind);
  EXPECT_EQ(field.number, GetParam().number);
}

// Too large and too small are treated differently: 1e400 fails, while 1e-400 is accepted as 0. A 1
// with 400 zeros is the same overflow written without an exponent. The range check reaches into
// nested values too, so [1,[1e400]] fails, although DecodeBody accepts such a list.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeAnyTest,
    testing::Values(AnyCase{"Null", R"({"k":null})", true, JsonAny::Kind::kNothing},
                    AnyCase{"Number", R"({"k":-2.5e1})", true, JsonAny::Kind::kNumber, -25},
                    AnyCase{"Underflow", R"({"k":1e-400})", true, JsonAny::Kind::kNumber, 0},
                    AnyCase{"LargestDouble", R"({"k":1.7976931348623157e308})", true,
                            JsonAny::Kind::kNumber, 1.7976931348623157e308},
                    AnyCase{"Overflow", R"({"k":1e400})", false, JsonAny::Kind::kNothing},
                    AnyCase{"NegativeOverflow", R"({"k":-1e400})", false, JsonAny::Kind::kNothing},
                    AnyCase{"LongIntegerOverflow", "{\"k\":1" + std::string(400, '0') + "}", false,
                            JsonAny::Kind::kNothing},
                    AnyCase{"List", R"({"k":[1,"a"]})", true, JsonAny::Kind::kList},
                    AnyCase{"Object", R"({"k":{"a":1}})", true, JsonAny::Kind::kObject},
                    AnyCase{"OverflowInsideList", R"({"k":[1,[1e400]]})", false,
                            JsonAny::Kind::kNothing},
                    AnyCase{"OverflowInsideObject", R"({"k":{"a":{"b":-1e999}}})", false,
                            JsonAny::Kind::kNothing}),
    CaseName);

// One field is decoded into three times in a row, so each step also shows that the value before it
// was replaced.
TEST(DecodeAnyTest, TextAndBoolean) {
  JsonAny field;
  ASSERT_TRUE(DecodeAny(Member(R"({"k":"12"})"), field));
  EXPECT_EQ(field.kind, JsonAny::Kind::kText);
  // A string of digits stays text; turning it into a number is not done at this stage.
  EXPECT_EQ(field.text, "12");
  ASSERT_TRUE(DecodeAny(Member(R"({"k":false})"), field));
  EXPECT_EQ(field.kind, JsonAny::Kind::kBool);
  EXPECT_FALSE(field.boolean);
  EXPECT_EQ(field.text, "");  // nothing of the earlier value stays
  ASSERT_TRUE(DecodeAny(Member(R"({"k":true})"), field));
  EXPECT_TRUE(field.boolean);
}

// --- Matching keys to fields ------------------------------------------------------------

struct KeyCase {
  std::string name;
  std::string key;
  // Views are enough because the tables build them from string literals, which live as long as the
  // program.
  std::vector<std::string_view> fields;
  int want;
};

class FieldIndexTest : public testing::TestWithParam<KeyCase> {};

// The index of the one field that the member decodes into, -1 for none.
TEST_P(FieldIndexTest, ExactMatchElseFirstFold) {
  const std::vector<std::string_view>& keys = GetParam().fields;
  // Sized once before the loop takes addresses of its elements; growing the vector afterwards
  // could move them and leave the pointers in `fields` dangling.
  std::vector<JsonAny> values(keys.size());
  std::vector<BodyField> fields;
  for (size_t i = 0; i < keys.size(); ++i) fields.push_back({keys[i], &values[i]});
  // The key goes into the body without escaping, so a case must not use a quote or a backslash in
  // it. The value 1 makes the chosen target a number, while the others stay kNothing.
  ASSERT_TRUE(DecodeFields("{\"" + GetParam().key + "\":1}", fields));
  int got = -1;
  for (size_t i = 0; i < values.size(); ++i) {
    if (values[i].kind == JsonAny::Kind::kNothing) continue;
    // `got` must still be -1 here: one member may fill one field only, even when several fields
    // match its key without regard to case.
    EXPECT_EQ(got, -1) << "decoded into more than one field";
    got = static_cast<int>(i);
  }
  EXPECT_EQ(got, GetParam().want);
}

INSTANTIATE_TEST_SUITE_P(Cases, FieldIndexTest,
                         testing::Values(KeyCase{"Exact", "fuel_id", {"name", "fuel_id"}, 1},
                                         KeyCase{"UpperCase", "FUEL_ID", {"name", "fuel_id"}, 1},
                                         KeyCase{"MixedCase", "Fuel_Id", {"name", "fuel_id"}, 1},
                                         KeyCase{
                                             "ExactBeatsEarlierFold", "name", {"Name", "name"}, 1},
                                         KeyCase{"FirstFoldWins", "NAME", {"Name", "name"}, 0},
                                         KeyCase{"LongS",
                                                 "\xC5\xBF"
                                                 "ource",
                                                 {"source"},
                                                 0},
                                         KeyCase{"KelvinSign",
                                                 "\xE2\x84\xAA"
                                                 "ey",
                                                 {"key"},
                                                 0},
                                         KeyCase{"KelvinSignUpper",
                                                 "\xE2\x84\xAA"
                                                 "EY",
                                                 {"KEY"},
                                                 0},
                                         KeyCase{"OtherNonAscii", "n\xC3\xA4me", {"name"}, -1},
                                         KeyCase{"DottedCapitalI",
                                                 "\xC4\xB0"
                                                 "d",
                                                 {"id"},
                                                 -1},
                                         KeyCase{"Prefix", "fuel", {"fuel_id"}, -1},
                                         // Differ by the case bit but are no letters.
                                         KeyCase{"CaseBitOfNonLetters", "@", {"`"}, -1},
                                         KeyCase{"DifferentSeparator", "fuel-id", {"fuel_id"}, -1},
                                         KeyCase{"NoFields", "name", {}, -1}),
                         CaseName);

// A body decoded into a record: members in order, later ones over earlier.
TEST(DecodeIntoRecord, LaterDuplicatesAndFoldedKeysWin) {
  struct Record {
    std::string name;
    std::optional<std::string> note;
  };
  // Builds a fresh record per call, so nothing carries over between the bodies. The fields point
  // into the local record, which is returned only if the whole body decodes.
  auto decode = [](std::string_view json) -> std::optional<Record> {
    Record record;
    // The two targets have different types, and the type decides what null does: the plain string
    // keeps its value, the optional is cleared.
    const BodyField fields[] = {{"name", &record.name}, {"note", &record.note}};
    if (!DecodeFields(json, fields)) return std::nullopt;
    return record;
  };

  // Members are applied in body order: "a" and then "b" go into `name`, since NAME matches it too,
  // and the null under Note clears the "x" set just before.
  auto record = decode(R"({"name":"a","NAME":"b","note":"x","Note":null})");
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->name, "b");
  EXPECT_EQ(record->note, std::nullopt);

  // The null comes later but leaves "a" in place. The number 1e400 does no harm because "other"
  // matches no field, so its range is never checked.
  record = decode(R"({"name":"a","name":null,"other":1e400})");
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->name, "a");

  // A wrong kind in a later duplicate fails the whole body, even though the first "name" was fine;
  // the unclosed object below fails on its syntax.
  EXPECT_FALSE(decode(R"({"name":"a","Name":3})").has_value());
  EXPECT_FALSE(decode(R"({"name":"a")").has_value());
}

}  // namespace
}  // namespace handler
