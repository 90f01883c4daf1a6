#include "middleware/json.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>

#include "base/decimal.h"
#include "base/text.h"

namespace middleware {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

void SetError(JsonText& json, std::string text) {
  if (!json.error) json.error = std::move(text);
}

}  // namespace

void FlushIfFull(JsonText& json, std::size_t piece) {
  if (!json.sink || json.out.size() < piece) return;
  json.sink(json.out);
  json.out.clear();
}

void AppendNull(JsonText& json) { json.out += "null"; }

void AppendBool(JsonText& json, bool value) { json.out += value ? "true" : "false"; }

void AppendInt(JsonText& json, int64_t value) {
  char text[24];
  auto result = std::to_chars(text, text + sizeof text, value);
  json.out.append(text, result.ptr);
}

void AppendReal(JsonText& json, double value) {
  if (std::isnan(value)) return SetError(json, "json: unsupported value: NaN");
  if (std::isinf(value)) {
    return SetError(json,
                    value > 0 ? "json: unsupported value: +Inf" : "json: unsupported value: -Inf");
  }

  // Plain decimal for zero and from 1e-6 up to 1e21, exponent form otherwise.
  base::ShortestDecimal d = base::ShortestDigits(value);
  double magnitude = std::fabs(value);
  bool plain = magnitude == 0 || (magnitude >= 1e-6 && magnitude < 1e21);
  json.out += plain ? base::PlainDecimal(d) : base::ExponentDecimal(d, 1);
}

void AppendString(JsonText& json, std::string_view text) {
  std::string& out = json.out;
  out.push_back('"');
  size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      size_t length = base::Utf8SequenceLength(text.substr(i));
      if (length == 0) {
        out += "\\ufffd";  // one replacement per byte that does not fit
        i += 1;
        continue;
      }
      std::string_view sequence = text.substr(i, length);
      if (sequence == "\xE2\x80\xA8") {
        out += "\\u2028";
      } else if (sequence == "\xE2\x80\xA9") {
        out += "\\u2029";
      } else {
        out += sequence;
      }
      i += length;
      continue;
    }
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c == '<' || c == '>' || c == '&') {
          out += "\\u00";
          out.push_back(kHexDigits[c >> 4]);
          out.push_back(kHexDigits[c & 0xF]);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
    i += 1;
  }
  out.push_back('"');
}

JsonObject BeginObject(JsonText& json) {
  json.out.push_back('{');
  return JsonObject{json};
}

void AppendKey(JsonObject& object, std::string_view key) {
  if (!object.empty) object.json.out.push_back(',');
  object.empty = false;
  AppendString(object.json, key);
  object.json.out.push_back(':');
}

void EndObject(JsonObject& object) { object.json.out.push_back('}'); }

void AppendMap(JsonText& json, const JsonMap& map) {
  // std::map<std::string, ...> orders its keys by unsigned byte values already.
  JsonObject object = BeginObject(json);
  for (const auto& [key, encode] : map) {
    AppendKey(object, key);
    if (encode) {
      encode(json);
    } else {
      AppendNull(json);
    }
  }
  EndObject(object);
}

EncodedJson EncodeJson(const JsonEncoder& encode) {
  JsonText json;
  if (encode) {
    encode(json);
  } else {
    AppendNull(json);
  }
  if (json.error) return EncodedJson{{}, json.error};
  json.out.push_back('\n');
  return EncodedJson{std::move(json.out), std::nullopt};
}

}  // namespace middleware
