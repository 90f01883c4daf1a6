// The body rules for JSON request bodies. Hand-written because they differ from common
// parsers at the edges: only the first JSON value is read and what follows is ignored; a
// number too large for a double fails only where it is decoded into a field; invalid
// UTF-8 inside strings reads as U+FFFD; keys match exactly or else without regard to case;
// a later duplicate key is decoded over an earlier one.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace handler {

// A JSON value as a field that accepts any kind holds it: nothing (missing or null),
// text, number (a double), boolean, or a list or object (whose contents nobody reads).
struct JsonAny {
  enum class Kind { kNothing, kText, kNumber, kBool, kList, kObject };
  Kind kind = Kind::kNothing;
  std::string text;
  double number = 0;
  bool boolean = false;
};

// One member of the top-level object, as written in the body.
struct BodyMember {
  std::string key;  // decoded key
  enum class Kind { kNull, kText, kNumber, kBool, kList, kObject } kind = Kind::kNull;
  std::string text;  // kText: decoded text; kNumber: the literal as written
  bool boolean = false;
  // kList, kObject: some number inside does not fit a double, so the value cannot be
  // decoded into a field even though the body's syntax is fine.
  bool number_too_large = false;
};

// The first JSON value of the body: nothing when it is null, the members when it is an
// object; std::nullopt when the body is empty, malformed, nested too deeply, or its first
// value is not an object or null.
struct DecodedBody {
  bool is_null = false;
  std::vector<BodyMember> members;
};
std::optional<DecodedBody> DecodeBody(std::string_view body);

// Decoding one member into a field; false means the body fails decoding.
// A text field: a JSON string sets it, null leaves it as it was.
bool DecodeText(const BodyMember& member, std::string& field);
// An optional text field: a JSON string sets it, null makes it absent.
bool DecodeOptionalText(const BodyMember& member, std::optional<std::string>& field);
// A field that accepts any JSON value; a number that does not fit a double fails, also
// one inside a list or object.
bool DecodeAny(const BodyMember& member, JsonAny& field);

// Where a member's value goes: a text field, an optional text field, or a field that
// takes any JSON value; each decodes by its own function above.
using BodyDestination = std::variant<std::string*, std::optional<std::string>*, JsonAny*>;

// One field of a request body: its key and its destination.
struct BodyField {
  std::string_view key;
  BodyDestination destination;
};

// Decodes the body into `fields`, member by member in body order, so that a later
// duplicate is decoded over an earlier one. A member goes into the field whose key it
// equals, else into the first whose key it equals without regard to case (ASCII
// letters, plus U+017F and U+212A, which fold to "s" and "k"); other members are
// ignored. False when the body fails decoding (see DecodeBody) or a member's value does
// not fit its field.
bool DecodeFields(std::string_view body, std::span<const BodyField> fields);

// A whole JSON document as a tree, for bodies that carry lists of records (a backup).
// Numbers keep their literal; object members keep their order (a later duplicate key is
// found first by Member, so it wins as in DecodeFields, but keys match exactly).
struct JsonMember;
struct JsonValue {
  enum class Kind { kNull, kBool, kNumber, kText, kList, kObject };
  Kind kind = Kind::kNull;
  bool boolean = false;
  std::string text;  // kText: decoded text; kNumber: the literal as written
  std::vector<JsonValue> items;
  std::vector<JsonMember> members;

  // The value of member `key` of an object (the last one of that key), or nullptr.
  const JsonValue* Member(std::string_view key) const;
};
struct JsonMember {
  std::string key;
  JsonValue value;
};

// The first JSON value of `body`, nested at most kMaxDocumentDepth deep; std::nullopt when
// it is malformed or nested deeper. What follows it is not read.
inline constexpr size_t kMaxDocumentDepth = 64;
std::optional<JsonValue> DecodeDocument(std::string_view body);

}  // namespace handler
