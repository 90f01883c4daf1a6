#include "middleware/json.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>

#include "base/text.h"

namespace middleware {
namespace {

void SetError(JsonText& json, std::string text) {
  if (!json.error) json.error = std::move(text);
}

// Whether a byte goes into a string's text as it is: ASCII other than the control
// characters, the quote, the backslash and the characters escaped for HTML.
constexpr bool IsPlainByte(unsigned char c) {
  return c >= 0x20 && c < 0x80 && c != '"' && c != '\\' && c != '<' && c != '>' && c != '&';
}

constexpr std::array<bool, 256> kPlainBytes = [] {
  std::array<bool, 256> plain{};
  for (std::size_t c = 0; c < plain.size(); ++c)
    plain[c] = IsPlainByte(static_cast<unsigned char>(c));
  return plain;
}();

// The length of the run of plain bytes of `text` from `from`.
size_t PlainRunLength(std::string_view text, size_t from) {
  size_t end = from;
  while (end < text.size() && kPlainBytes[static_cast<unsigned char>(text[end])]) ++end;
  return end - from;
}

// Room for the longest text of a finite double: a sign, 21 digits with a point, or
// "0." with five zeros and 17 digits, or 17 digits with a point and "e-324".
constexpr std::size_t kRealTextBytes = 32;

// Readings, litres and prices are mostly decimals of a few places: for |value| * 10^places
// below 2^50 and places up to kShortPlaces, the first number of places at which an integer
// n gives value = n / 10^places exactly is the shortest round-trip form (the doubles near
// value lie closer together than 10^-places, so no shorter decimal reads back as value,
// and at most one with that many places does). Written directly, without the general
// digit search. False when value is not such a decimal; `out` is then left as it was.
constexpr int kShortPlaces = 4;
constexpr double kShortLimit = 1125899906842624.0;  // 2^50

bool WriteShortDecimal(char*& out, double value) {
  const double magnitude = std::fabs(value);
  double scale = 1;
  for (int places = 0; places <= kShortPlaces; ++places, scale *= 10) {
    if (magnitude * scale >= kShortLimit) return false;
    const auto n = static_cast<uint64_t>(std::llround(magnitude * scale));
    if (static_cast<double>(n) / scale != magnitude) continue;
    char* p = out;
    if (std::signbit(value)) *p++ = '-';
    const uint64_t unit = static_cast<uint64_t>(scale);
    p = std::to_chars(p, p + 20, n / unit).ptr;
    uint64_t fraction = n % unit;
    if (fraction != 0) {
      int digits = places;
      while (fraction % 10 == 0) {  // trailing zeros are not written
        fraction /= 10;
        --digits;
      }
      *p++ = '.';
      for (int i = digits - 1; i >= 0; --i) {
        p[i] = static_cast<char>('0' + fraction % 10);
        fraction /= 10;
      }
      p += digits;
    }
    out = p;
    return true;
  }
  return false;
}

// Writes the shortest round-trip digits of a finite `value` at `out` (kRealTextBytes of
// room): plain decimal for zero and from 1e-6 up to 1e21, exponent form otherwise ("1e-7",
// "1.5e+21"). The digits are those of std::to_chars' scientific form, laid out here in the
// buffer rather than through strings: a long listing writes several reals per entry.
char* WriteShortestReal(char* out, double value) {
  if (WriteShortDecimal(out, value)) return out;
  char scientific[kRealTextBytes];  // "-d.ddde+XXX"
  const char* end = std::to_chars(scientific, scientific + sizeof scientific, value,
                                  std::chars_format::scientific)
                        .ptr;
  const char* p = scientific;
  if (*p == '-') *out++ = *p++;
  // The digits without the point, and the exponent of the first one.
  char digits[20] = {};
  int count = 0;
  for (; *p != 'e'; ++p) {
    if (*p != '.') digits[count++] = *p;
  }
  ++p;  // 'e'
  const bool negative_exponent = *p++ == '-';
  int exponent = 0;
  for (; p < end; ++p) exponent = exponent * 10 + (*p - '0');
  if (negative_exponent) exponent = -exponent;

  const double magnitude = std::fabs(value);
  if (magnitude != 0 && (magnitude < 1e-6 || magnitude >= 1e21)) {
    *out++ = digits[0];
    if (count > 1) {
      *out++ = '.';
      out = std::copy(digits + 1, digits + count, out);
    }
    *out++ = 'e';
    *out++ = negative_exponent ? '-' : '+';
    return std::to_chars(out, out + 4, negative_exponent ? -exponent : exponent).ptr;
  }
  // The point goes after `point` digits, padded with zeros on either side.
  const int point = exponent + 1;
  if (point <= 0) {
    *out++ = '0';
    *out++ = '.';
    out = std::fill_n(out, -point, '0');
    return std::copy(digits, digits + count, out);
  }
  if (point >= count) {
    out = std::copy(digits, digits + count, out);
    return std::fill_n(out, point - count, '0');
  }
  out = std::copy(digits, digits + point, out);
  *out++ = '.';
  return std::copy(digits + point, digits + count, out);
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
  char text[kRealTextBytes];
  json.out.append(text, WriteShortestReal(text, value));
}

void AppendString(JsonText& json, std::string_view text) {
  std::string& out = json.out;
  out.push_back('"');
  size_t i = 0;
  while (i < text.size()) {
    // Keys, times and most notes are plain ASCII: copy such runs whole.
    const size_t run = PlainRunLength(text, i);
    if (run > 0) {
      out.append(text.data() + i, run);
      i += run;
      continue;
    }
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
          out.push_back(base::HexDigitOf(c >> 4));
          out.push_back(base::HexDigitOf(c));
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
