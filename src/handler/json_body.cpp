#include "handler/json_body.h"

#include <cstdint>
#include <type_traits>
#include <utility>

#include "base/number_text.h"
#include "base/text.h"

namespace handler {
namespace {

// Containers may nest this deep, the top-level object included.
constexpr size_t kMaxDepth = 10000;

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";  // U+FFFD

// Reads JSON values from the body. Every Read/Skip function starts at the first byte of
// its value and returns false on a syntax error, leaving the position undefined.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  void SkipSpace() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' ||
                                   text_[pos_] == '\r' || text_[pos_] == '\n')) {
      ++pos_;
    }
  }

  bool AtEnd() const { return pos_ >= text_.size(); }

  // The next byte; "\0" at the end, which no JSON grammar rule accepts outside a string.
  char Peek() const { return AtEnd() ? '\0' : text_[pos_]; }

  bool Consume(char c) {
    if (AtEnd() || text_[pos_] != c) return false;
    ++pos_;
    return true;
  }

  bool ReadWord(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  // A string, decoded into `out` unless it is null.
  bool ReadString(std::string* out) {
    if (!Consume('"')) return false;
    for (;;) {
      if (AtEnd()) return false;
      const auto c = static_cast<unsigned char>(text_[pos_]);
      if (c == '"') {
        ++pos_;
        return true;
      }
      if (c < 0x20) return false;
      if (c == '\\') {
        if (!ReadEscape(out)) return false;
        continue;
      }
      // Invalid UTF-8 reads as one U+FFFD per byte that starts no valid sequence.
      const size_t length = base::Utf8SequenceLength(text_.substr(pos_));
      if (out != nullptr) {
        if (length == 0) {
          out->append(kReplacementCharacter);
        } else {
          out->append(text_.substr(pos_, length));
        }
      }
      pos_ += length == 0 ? 1 : length;
    }
  }

  // A number by the JSON grammar -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?.
  bool ReadNumber(std::string* literal) {
    const size_t start = pos_;
    Consume('-');
    if (Peek() == '0') {
      ++pos_;
    } else if (!SkipDigits()) {
      return false;
    }
    if (Consume('.') && !SkipDigits()) return false;
    if (Consume('e') || Consume('E')) {
      if (!Consume('+')) Consume('-');
      if (!SkipDigits()) return false;
    }
    if (literal != nullptr) literal->assign(text_.substr(start, pos_ - start));
    return true;
  }

  // A list or an object whose content is checked but not kept, walked with an explicit
  // stack so that deep nesting cannot exhaust the call stack. `depth` is the nesting
  // depth of the container around it. Sets `*number_too_large` when a number inside does
  // not fit a double.
  bool SkipContainer(size_t depth, bool* number_too_large) {
    std::vector<char> closers;  // the closing bracket of each open container
    std::string number;
    for (;;) {
      // At the start of a value.
      SkipSpace();
      const char c = Peek();
      if (c == '[' || c == '{') {
        ++pos_;
        closers.push_back(c == '[' ? ']' : '}');
        if (depth + closers.size() > kMaxDepth) return false;
        SkipSpace();
        if (!Consume(closers.back())) {
          if (closers.back() == '}' && !ReadKeyAndColon()) return false;
          continue;  // to the container's first value
        }
        closers.pop_back();  // an empty container is a complete value
      } else if (c == '"') {
        if (!ReadString(nullptr)) return false;
      } else if (c == '-' || base::IsAsciiDigit(c)) {
        if (!ReadNumber(&number)) return false;
        if (!base::ParseJsonNumber(number)) *number_too_large = true;
      } else if (!ReadWord("true") && !ReadWord("false") && !ReadWord("null")) {
        return false;
      }

      // After a value: close containers until one continues with ",".
      for (;;) {
        if (closers.empty()) return true;
        SkipSpace();
        if (Consume(',')) {
          if (closers.back() == '}' && !ReadKeyAndColon()) return false;
          break;
        }
        if (!Consume(closers.back())) return false;
        closers.pop_back();
      }
    }
  }

  // An object member's key and its ":", with blanks around.
  bool ReadKeyAndColon(std::string* key = nullptr) {
    SkipSpace();
    if (!ReadString(key)) return false;
    SkipSpace();
    return Consume(':');
  }

 private:
  // One or more decimal digits.
  bool SkipDigits() {
    const size_t start = pos_;
    while (base::IsAsciiDigit(Peek())) ++pos_;
    return pos_ > start;
  }

  std::optional<uint32_t> ReadHex4(size_t at) const {
    if (text_.size() < at + 4) return std::nullopt;
    uint32_t value = 0;
    for (size_t i = at; i < at + 4; ++i) {
      const int digit = base::HexDigitValue(text_[i]);
      if (digit < 0) return std::nullopt;
      value = (value << 4) | static_cast<uint32_t>(digit);
    }
    return value;
  }

  // At a backslash inside a string.
  bool ReadEscape(std::string* out) {
    ++pos_;
    const char c = Peek();
    if (AtEnd()) return false;
    ++pos_;
    char plain = 0;
    switch (c) {
      case '"':
      case '\\':
      case '/':
        plain = c;
        break;
      case 'b':
        plain = '\b';
        break;
      case 'f':
        plain = '\f';
        break;
      case 'n':
        plain = '\n';
        break;
      case 'r':
        plain = '\r';
        break;
      case 't':
        plain = '\t';
        break;
      case 'u':
        return ReadUnicodeEscape(out);
      default:
        return false;
    }
    if (out != nullptr) *out += plain;
    return true;
  }

  // After "\u": four hex digits, joined with a following "\uXXXX" when they form a
  // surrogate pair; a surrogate that is not part of a pair reads as U+FFFD.
  bool ReadUnicodeEscape(std::string* out) {
    const std::optional<uint32_t> unit = ReadHex4(pos_);
    if (!unit) return false;
    pos_ += 4;
    uint32_t code_point = *unit;
    if (code_point >= 0xD800 && code_point <= 0xDFFF) {
      code_point = 0xFFFD;
      if (*unit <= 0xDBFF && text_.substr(pos_, 2) == "\\u") {
        const std::optional<uint32_t> low = ReadHex4(pos_ + 2);
        if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
          code_point = 0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00);
          pos_ += 6;
        }
      }
    }
    if (out != nullptr) base::AppendUtf8(*out, code_point);
    return true;
  }

  std::string_view text_;
  size_t pos_ = 0;
};

// Reads a member's value into `member`.
bool ReadMemberValue(Reader& reader, BodyMember& member) {
  switch (reader.Peek()) {
    case '"':
      member.kind = BodyMember::Kind::kText;
      return reader.ReadString(&member.text);
    case 't':
    case 'f':
      member.kind = BodyMember::Kind::kBool;
      member.boolean = reader.Peek() == 't';
      return reader.ReadWord(member.boolean ? "true" : "false");
    case 'n':
      member.kind = BodyMember::Kind::kNull;
      return reader.ReadWord("null");
    case '[':
      member.kind = BodyMember::Kind::kList;
      return reader.SkipContainer(1, &member.number_too_large);
    case '{':
      member.kind = BodyMember::Kind::kObject;
      return reader.SkipContainer(1, &member.number_too_large);
    default:
      member.kind = BodyMember::Kind::kNumber;
      return reader.ReadNumber(&member.text);
  }
}

// Which of `fields` the member `key` decodes into: the exact key when one matches, else
// the first that folds to the same text; -1 when none.
int FieldIndex(std::string_view key, std::span<const BodyField> fields) {
  for (size_t i = 0; i < fields.size(); ++i) {
    if (key == fields[i].key) return static_cast<int>(i);
  }
  const std::string folded = base::FoldCase(key);
  for (size_t i = 0; i < fields.size(); ++i) {
    if (folded == base::FoldCase(fields[i].key)) return static_cast<int>(i);
  }
  return -1;
}

// Decodes `member` into the field `destination` points at, by that field's kind.
bool DecodeInto(const BodyMember& member, const BodyDestination& destination) {
  return std::visit(
      [&member](auto* field) {
        using Field = std::remove_pointer_t<decltype(field)>;
        if constexpr (std::is_same_v<Field, std::string>) {
          return DecodeText(member, *field);
        } else if constexpr (std::is_same_v<Field, std::optional<std::string>>) {
          return DecodeOptionalText(member, *field);
        } else {
          return DecodeAny(member, *field);
        }
      },
      destination);
}

}  // namespace

std::optional<DecodedBody> DecodeBody(std::string_view body) {
  Reader reader(body);
  reader.SkipSpace();
  DecodedBody decoded;
  // Only the first value counts; whatever follows it is never looked at.
  if (reader.Peek() == 'n') {
    if (!reader.ReadWord("null")) return std::nullopt;
    decoded.is_null = true;
    return decoded;
  }
  if (!reader.Consume('{')) return std::nullopt;
  reader.SkipSpace();
  if (reader.Consume('}')) return decoded;
  for (;;) {
    BodyMember member;
    if (!reader.ReadKeyAndColon(&member.key)) return std::nullopt;
    reader.SkipSpace();
    if (!ReadMemberValue(reader, member)) return std::nullopt;
    decoded.members.push_back(std::move(member));
    reader.SkipSpace();
    if (reader.Consume('}')) return decoded;
    if (!reader.Consume(',')) return std::nullopt;
  }
}

bool DecodeText(const BodyMember& member, std::string& field) {
  switch (member.kind) {
    case BodyMember::Kind::kText:
      field = member.text;
      return true;
    case BodyMember::Kind::kNull:
      return true;
    default:
      return false;
  }
}

bool DecodeOptionalText(const BodyMember& member, std::optional<std::string>& field) {
  switch (member.kind) {
    case BodyMember::Kind::kText:
      field = member.text;
      return true;
    case BodyMember::Kind::kNull:
      field.reset();
      return true;
    default:
      return false;
  }
}

bool DecodeAny(const BodyMember& member, JsonAny& field) {
  JsonAny value;
  switch (member.kind) {
    case BodyMember::Kind::kNull:
      break;
    case BodyMember::Kind::kText:
      value.kind = JsonAny::Kind::kText;
      value.text = member.text;
      break;
    case BodyMember::Kind::kNumber:
      value.kind = JsonAny::Kind::kNumber;
      if (const std::optional<double> number = base::ParseJsonNumber(member.text)) {
        value.number = *number;
        break;
      }
      return false;
    case BodyMember::Kind::kBool:
      value.kind = JsonAny::Kind::kBool;
      value.boolean = member.boolean;
      break;
    case BodyMember::Kind::kList:
    case BodyMember::Kind::kObject:
      if (member.number_too_large) return false;
      value.kind =
          member.kind == BodyMember::Kind::kList ? JsonAny::Kind::kList : JsonAny::Kind::kObject;
      break;
  }
  field = std::move(value);
  return true;
}

bool DecodeFields(std::string_view body, std::span<const BodyField> fields) {
  const std::optional<DecodedBody> decoded = DecodeBody(body);
  if (!decoded) return false;
  for (const BodyMember& member : decoded->members) {
    const int index = FieldIndex(member.key, fields);
    if (index >= 0 && !DecodeInto(member, fields[static_cast<size_t>(index)].destination)) {
      return false;
    }
  }
  return true;
}

namespace {

bool ReadDocumentValue(Reader& reader, JsonValue& value, size_t depth);

bool ReadDocumentList(Reader& reader, JsonValue& value, size_t depth) {
  value.kind = JsonValue::Kind::kList;
  reader.SkipSpace();
  if (reader.Consume(']')) return true;
  for (;;) {
    value.items.emplace_back();
    if (!ReadDocumentValue(reader, value.items.back(), depth + 1)) return false;
    reader.SkipSpace();
    if (reader.Consume(']')) return true;
    if (!reader.Consume(',')) return false;
  }
}

bool ReadDocumentObject(Reader& reader, JsonValue& value, size_t depth) {
  value.kind = JsonValue::Kind::kObject;
  reader.SkipSpace();
  if (reader.Consume('}')) return true;
  for (;;) {
    value.members.emplace_back();
    JsonMember& member = value.members.back();
    if (!reader.ReadKeyAndColon(&member.key)) return false;
    if (!ReadDocumentValue(reader, member.value, depth + 1)) return false;
    reader.SkipSpace();
    if (reader.Consume('}')) return true;
    if (!reader.Consume(',')) return false;
  }
}

// One value and everything inside it; `depth` counts the containers around it.
bool ReadDocumentValue(Reader& reader, JsonValue& value, size_t depth) {
  reader.SkipSpace();
  const char c = reader.Peek();
  if (c == '[' || c == '{') {
    if (depth >= kMaxDocumentDepth) return false;
    reader.Consume(c);
    return c == '[' ? ReadDocumentList(reader, value, depth)
                    : ReadDocumentObject(reader, value, depth);
  }
  if (c == '"') {
    value.kind = JsonValue::Kind::kText;
    return reader.ReadString(&value.text);
  }
  if (c == '-' || base::IsAsciiDigit(c)) {
    value.kind = JsonValue::Kind::kNumber;
    return reader.ReadNumber(&value.text);
  }
  if (reader.ReadWord("null")) return true;
  value.kind = JsonValue::Kind::kBool;
  value.boolean = c == 't';
  return reader.ReadWord("true") || reader.ReadWord("false");
}

}  // namespace

const JsonValue* JsonValue::Member(std::string_view key) const {
  for (auto it = members.rbegin(); it != members.rend(); ++it) {
    if (it->key == key) return &it->value;
  }
  return nullptr;
}

std::optional<JsonValue> DecodeDocument(std::string_view body) {
  Reader reader(body);
  JsonValue value;
  if (!ReadDocumentValue(reader, value, 0)) return std::nullopt;
  return value;
}

}  // namespace handler
