/*
 * Walks JSON text with one cursor and hands each member or item to a callback. The callback has to
 * consume its value through the same reader, because the walk goes on from wherever the cursor
 * then stands. Scalars are measured here and decoded by DecodeDocument, while Skip passes over
 * containers by recursing through the two walks. The first grammar error sets a flag that is never
 * cleared, so later reads and walks fail at once.
 */
#include "handler/document_reader.h"

#include "base/text.h"

namespace handler {

bool DocumentReader::Fail() {
  malformed_ = true;
  return false;
}

void DocumentReader::SkipSpace() {
  while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\r' ||
                                 text_[pos_] == '\n')) {
    ++pos_;
  }
}

bool DocumentReader::Consume(char c) {
  SkipSpace();
  if (pos_ >= text_.size() || text_[pos_] != c) return false;
  ++pos_;
  return true;
}

size_t DocumentReader::Position() {
  SkipSpace();
  return pos_;
}

char DocumentReader::Peek() {
  SkipSpace();
  return pos_ < text_.size() ? text_[pos_] : '\0';
}

size_t DocumentReader::ScalarLength() const {
  const std::string_view rest = text_.substr(pos_);
  if (rest.empty()) return 0;
  if (rest.front() == '"') {
    // To the first quote that no backslash escapes; DecodeDocument checks the rest.
    for (size_t i = 1; i < rest.size(); ++i) {
      // Steps over the escaped byte too: in "a\"b" the middle quote does not end the text, and the
      // length is 6.
      if (rest[i] == '\\') {
        ++i;
      } else if (rest[i] == '"') {
        return i + 1;
      }
    }
    return 0;
  }
  for (std::string_view word : {"true", "false", "null"}) {
    // Only the prefix is matched: nullx gives 4, and inside a container the x then fails as a
    // missing comma or bracket.
    if (rest.starts_with(word)) return word.size();
  }
  size_t length = 0;
  while (length < rest.size() &&
         (base::IsAsciiDigit(rest[length]) || rest[length] == '-' || rest[length] == '+' ||
          rest[length] == '.' || rest[length] == 'e' || rest[length] == 'E')) {
    ++length;
  }
  return length;
}

std::optional<JsonValue> DocumentReader::ReadShallow(size_t depth) {
  if (malformed_) return std::nullopt;
  const char c = Peek();
  if (c == '{' || c == '[') {
    if (!Skip(depth)) return std::nullopt;
    JsonValue container;
    container.kind = c == '{' ? JsonValue::Kind::kObject : JsonValue::Kind::kList;
    return container;
  }
  const size_t length = ScalarLength();
  if (length == 0) {
    Fail();
    return std::nullopt;
  }
  std::optional<JsonValue> value = DecodeDocument(text_.substr(pos_, length));
  // A number's literal must be the whole run of number characters ("1-2" is none).
  if (!value || (value->kind == JsonValue::Kind::kNumber && value->text.size() != length)) {
    Fail();
    return std::nullopt;
  }
  pos_ += length;
  return value;
}

bool DocumentReader::Skip(size_t depth) {
  if (malformed_) return false;
  const char c = Peek();
  if (c == '{') return ForEachMember(depth, [&](const std::string&) { return Skip(depth + 1); });
  if (c == '[') return ForEachItem(depth, [&](size_t) { return Skip(depth + 1); });
  return ReadShallow(depth).has_value();
}

bool DocumentReader::ForEachMember(size_t depth,
                                   const std::function<bool(const std::string& key)>& member) {
  if (malformed_) return false;
  // With the limit of 64, depths 0 to 63 pass; this also bounds how deep Skip can recurse.
  if (depth >= kMaxDocumentDepth || !Consume('{')) return Fail();
  if (Consume('}')) return true;
  for (;;) {
    if (Peek() != '"') return Fail();
    std::optional<JsonValue> key = ReadShallow(depth + 1);
    if (!key || !Consume(':')) return Fail();
    // A false from the callback ends the walk without setting the malformed flag, so a caller can
    // tell its own stop from a grammar error.
    if (!member(key->text)) return false;
    if (Consume('}')) return true;
    if (!Consume(',')) return Fail();
  }
}

bool DocumentReader::ForEachItem(size_t depth, const std::function<bool(size_t index)>& item) {
  if (malformed_) return false;
  if (depth >= kMaxDocumentDepth || !Consume('[')) return Fail();
  if (Consume(']')) return true;
  for (size_t index = 0;; ++index) {
    if (!item(index)) return false;
    if (Consume(']')) return true;
    // The comma is consumed before the next item is known to exist; in [1,] a callback that reads
    // its item meets the bracket and fails.
    if (!Consume(',')) return Fail();
  }
}

}  // namespace handler
