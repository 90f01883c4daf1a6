// Reading a large JSON document in place, one member or item at a time, without building
// its tree: a document of many records then costs memory for one record, not for all of
// them. Values read whole are decoded by DecodeDocument, so texts, numbers and nesting
// follow the same rules as a document read as a tree.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "handler/json_body.h"

namespace handler {

class DocumentReader {
 public:
  // Reads `text` from byte `at`.
  explicit DocumentReader(std::string_view text, size_t at = 0) : text_(text), pos_(at) {}

  // Where the next value starts (blanks skipped).
  size_t Position();
  // The first byte of the next value: '{', '[', '"', ... ('\0' at the end).
  char Peek();

  // Whether the text read so far broke the JSON grammar (or nested deeper than
  // kMaxDocumentDepth); once it has, every call fails.
  bool Malformed() const { return malformed_; }

  // The next value, whose containers around it are `depth` deep. A text, number, boolean
  // or null is decoded; a list or object is checked and passed over, and only its kind
  // comes back. std::nullopt when it is malformed.
  std::optional<JsonValue> ReadShallow(size_t depth);
  // Checks the next value and passes over it.
  bool Skip(size_t depth);

  // Walks the object that is the next value: `member` is called with each key and must
  // read or skip its value (the containers around that value are `depth` + 1 deep). Stops
  // when `member` returns false or the text is malformed; true when the object was
  // walked to its end.
  bool ForEachMember(size_t depth, const std::function<bool(const std::string& key)>& member);
  // Walks the list that is the next value likewise, `item` called with each index.
  bool ForEachItem(size_t depth, const std::function<bool(size_t index)>& item);

 private:
  bool Fail();
  void SkipSpace();
  bool Consume(char c);
  // The byte count of the text, number or word at the position, or 0 when there is none.
  size_t ScalarLength() const;

  std::string_view text_;
  size_t pos_ = 0;
  bool malformed_ = false;
};

}  // namespace handler
