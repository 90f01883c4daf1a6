// The body rules for JSON request bodies. Hand-written because they differ from common
// parsers at the edges: only the first JSON value is read and what follows is ignored; a
// number too large for a double fails only where it is decoded into a field; invalid
// UTF-8 inside strings reads as U+FFFD; keys match exactly or else without regard to case;
// a later duplicate key is decoded over an earlier one.
#pragma once

#include <optional>
#include <string>
#include <string_view>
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

// Whether `key` names the field `field_key`: exactly, or else without regard to case
// (ASCII letters, plus U+017F and U+212A, which fold to "s" and "k").
bool KeyFolds(std::string_view key, std::string_view field_key);

// Decoding one member into a field; false means the body fails decoding.
// A text field: a JSON string sets it, null leaves it as it was.
bool DecodeText(const BodyMember& member, std::string& field);
// An optional text field: a JSON string sets it, null makes it absent.
bool DecodeOptionalText(const BodyMember& member, std::optional<std::string>& field);
// A field that accepts any JSON value; a number that does not fit a double fails, also
// one inside a list or object.
bool DecodeAny(const BodyMember& member, JsonAny& field);

// Finds, for each member, which of `field_keys` it decodes into: the exact key when one
// matches, else the first that folds. -1 when none.
int FieldIndex(std::string_view key, const std::vector<std::string_view>& field_keys);

}  // namespace handler
