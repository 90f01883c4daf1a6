// The fields of request bodies, declared once per body: each field's key, its kind with
// its rule, and where its value goes, read by one ReadFields.
//
//   kind          takes                                      refusal
//   Text          a JSON text, up to `limit` characters      "invalid <key>"
//   Date          a text "YYYY-MM-DD" of a real day           "invalid <key>"
//   Figure        a finite number or number text, from       "invalid <key>"
//                 `min` (above it when `above`) to the
//                 figure limit
//   WholeNumber   an integer or integer text, `min`..`max`    "invalid <key>"
//   Loose         any JSON value, by the loose converters    none: absent when unreadable
//                 (anyToStr, anyToInt, anyToFloat)
//   AsSent        the member as decoded (a text, an          none here: the body's own
//                 optional text or any JSON value), for the  reader checks it
//                 bodies whose rules span several members
//
// A member that is missing, null or empty text is unset: the field keeps its default, and
// a `required` one is refused with "<key> is required". A Text with `trim` loses its
// blanks first, and is unset when nothing else is left.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "handler/json_body.h"

namespace handler {

struct Text {
  size_t limit = 0;
  bool trim = false;
};
struct Date {};
struct Figure {
  double min = 0;
  bool above = false;
};
struct WholeNumber {
  int64_t min = 0;
  int64_t max = 0;
};
struct Loose {};
struct AsSent {};

using FieldKind = std::variant<Text, Date, Figure, WholeNumber, Loose, AsSent>;

// Where a field's value goes. Text and Date fill texts; Figure doubles; WholeNumber
// integers; Loose an optional of its kind; AsSent a text, an optional text or a JsonAny.
using FieldDestination =
    std::variant<std::string*, std::optional<std::string>*, double*, std::optional<double>*,
                 int64_t*, std::optional<int64_t>*, JsonAny*>;

struct Field {
  std::string_view key;
  FieldKind kind;
  FieldDestination destination;
  bool required = false;
};

// Reads one decoded value into its field by the field's kind (an AsSent field takes none
// here): the refusal, or none once it is stored. For readers whose values come from
// elsewhere than a flat body, such as the records of a document.
std::optional<std::string> ReadField(const Field& field, const JsonAny& value);

// Decodes `body` by the body rules (see DecodeFields) and reads every field in table
// order. The refusal of the first field that fails, "invalid JSON body" when the body
// fails decoding; std::nullopt when every field is read.
std::optional<std::string> ReadFields(std::string_view body, std::span<const Field> fields);

}  // namespace handler
