#include "middleware/json.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>

namespace middleware {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

void SetError(JsonText& json, std::string text) {
  if (!json.error) json.error = std::move(text);
}

// The length of the well-formed UTF-8 sequence that starts `text`, or 0 when its first
// byte does not start one (overlong forms, surrogates and values above U+10FFFF included).
size_t ValidSequenceLength(std::string_view text) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  auto in = [&](size_t i, unsigned char lo, unsigned char hi) {
    return i < text.size() && byte(i) >= lo && byte(i) <= hi;
  };
  unsigned char lead = byte(0);
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return in(1, 0x80, 0xBF) ? 2 : 0;
  if (lead >= 0xE0 && lead <= 0xEF) {
    unsigned char lo = lead == 0xE0 ? 0xA0 : 0x80;  // E0 80..9F would be overlong
    unsigned char hi = lead == 0xED ? 0x9F : 0xBF;  // ED A0..BF would be a surrogate
    return in(1, lo, hi) && in(2, 0x80, 0xBF) ? 3 : 0;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    unsigned char lo = lead == 0xF0 ? 0x90 : 0x80;  // F0 80..8F would be overlong
    unsigned char hi = lead == 0xF4 ? 0x8F : 0xBF;  // F4 90.. is above U+10FFFF
    return in(1, lo, hi) && in(2, 0x80, 0xBF) && in(3, 0x80, 0xBF) ? 4 : 0;
  }
  return 0;
}

}  // namespace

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

  // The shortest round-trip digits come from the scientific form "-d.ddde+XX".
  char text[40];
  auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific);
  std::string_view scientific(text, static_cast<size_t>(result.ptr - text));
  bool negative = scientific.front() == '-';
  if (negative) scientific.remove_prefix(1);
  size_t e = scientific.find('e');
  std::string digits;
  for (char c : scientific.substr(0, e)) {
    if (c != '.') digits.push_back(c);
  }
  std::string_view exponent_text = scientific.substr(e + 1);
  bool negative_exponent = exponent_text.front() == '-';
  exponent_text.remove_prefix(1);  // the sign is always there
  int exponent = 0;
  std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);
  if (negative_exponent) exponent = -exponent;

  std::string& out = json.out;
  if (negative) out.push_back('-');
  double magnitude = std::fabs(value);
  if (magnitude != 0 && (magnitude < 1e-6 || magnitude >= 1e21)) {
    out.push_back(digits[0]);
    if (digits.size() > 1) {
      out.push_back('.');
      out.append(digits, 1);
    }
    out += exponent < 0 ? "e-" : "e+";
    out += std::to_string(std::abs(exponent));
    return;
  }
  // Plain decimal: the point goes after `point` digits, padded with zeros either side.
  int point = exponent + 1;
  int count = static_cast<int>(digits.size());
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-point), '0');
    out += digits;
  } else if (point >= count) {
    out += digits;
    out.append(static_cast<size_t>(point - count), '0');
  } else {
    out.append(digits, 0, static_cast<size_t>(point));
    out.push_back('.');
    out.append(digits, static_cast<size_t>(point));
  }
}

void AppendString(JsonText& json, std::string_view text) {
  std::string& out = json.out;
  out.push_back('"');
  size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      size_t length = ValidSequenceLength(text.substr(i));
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
