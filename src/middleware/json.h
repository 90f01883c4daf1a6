// The JSON writer. Hand-written because every reply must follow this service's exact
// text rules: compact form, sorted map keys, shortest round-trip reals with exponent
// form only below 1e-6 or from 1e21 on, "-0", and the escapes for <, >, &, U+2028,
// U+2029 and invalid UTF-8 (as \ufffd).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace middleware {

// The text being built, and the first value that could not be written.
struct JsonText {
  std::string out;
  std::optional<std::string> error;  // e.g. "json: unsupported value: +Inf"
  // Where a long text goes while it is built: when set, FlushIfFull hands `out` to it
  // once `out` holds a piece's worth, and empties `out`.
  std::function<void(std::string_view piece)> sink;
};

// Hands the text built so far to the sink once it holds at least `piece` bytes. Lists call
// it between their elements, so that a long listing is never held whole.
void FlushIfFull(JsonText& json, std::size_t piece);

void AppendNull(JsonText& json);
void AppendBool(JsonText& json, bool value);
void AppendInt(JsonText& json, int64_t value);
// A non-finite value sets `error` and writes nothing.
void AppendReal(JsonText& json, double value);
void AppendString(JsonText& json, std::string_view text);

// Members of one object, written in the order they are added.
struct JsonObject {
  JsonText& json;
  bool empty = true;
};
JsonObject BeginObject(JsonText& json);
// Writes the separator, the quoted key and ":"; the caller appends the value.
void AppendKey(JsonObject& object, std::string_view key);
void EndObject(JsonObject& object);

// Writes one value.
using JsonEncoder = std::function<void(JsonText&)>;
// A map is written with its keys in ascending byte order, whatever order it was filled in.
using JsonMap = std::map<std::string, JsonEncoder>;
void AppendMap(JsonText& json, const JsonMap& map);

// Builds the whole text of `encode` followed by a line feed; the failure text when a
// value cannot be written.
struct EncodedJson {
  std::string text;
  std::optional<std::string> error;
};
EncodedJson EncodeJson(const JsonEncoder& encode);

}  // namespace middleware
