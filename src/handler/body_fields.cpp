#include "handler/body_fields.h"

#include <array>
#include <cmath>
#include <type_traits>
#include <vector>

#include "base/calendar.h"
#include "base/number_text.h"
#include "base/text.h"
#include "handler/request_rules.h"

namespace handler {
namespace {

template <class... Visitors>
struct Overloaded : Visitors... {
  using Visitors::operator()...;
};
// Spelled out for the compilers that deduce no aggregate's arguments (clang-tidy's).
template <class... Visitors>
Overloaded(Visitors...) -> Overloaded<Visitors...>;

// A member that is not set: missing, null or empty text.
bool Unset(const JsonAny& v) {
  return v.kind == JsonAny::Kind::kNothing || (v.kind == JsonAny::Kind::kText && v.text.empty());
}

std::string_view Trimmed(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\v\f\r";
  const size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// The readings of a set member by each kind; std::nullopt when it is of another JSON kind
// or fails the kind's rule.
std::optional<std::string> TextOf(const JsonAny& v, const Text& rule) {
  if (v.kind != JsonAny::Kind::kText || base::CharacterCount(v.text) > rule.limit) {
    return std::nullopt;
  }
  return rule.trim ? std::string(Trimmed(v.text)) : v.text;
}

std::optional<std::string> DateOf(const JsonAny& v) {
  std::optional<std::string> text = TextOf(v, Text{.limit = kShortTextLimit});
  if (!text || !base::ParseDateText(*text)) return std::nullopt;
  return text;
}

std::optional<int64_t> WholeNumberOf(const JsonAny& v, const WholeNumber& rule) {
  std::optional<int64_t> n;
  if (v.kind == JsonAny::Kind::kText) {
    n = base::ParseRequestInteger(v.text);
  } else if (v.kind == JsonAny::Kind::kNumber && v.number == std::floor(v.number) &&
             std::fabs(v.number) < 1e15) {
    n = static_cast<int64_t>(v.number);
  }
  if (!n || *n < rule.min || *n > rule.max) return std::nullopt;
  return n;
}

std::optional<double> FigureOf(const JsonAny& v, const Figure& rule) {
  std::optional<double> x;
  if (v.kind == JsonAny::Kind::kText) x = base::ParseRequestReal(v.text);
  if (v.kind == JsonAny::Kind::kNumber) x = v.number;
  if (!x || !std::isfinite(*x) || *x > kFigureLimit || *x < rule.min ||
      (rule.above && *x == rule.min)) {
    return std::nullopt;
  }
  return x;
}

// Puts `value` where `destination` points, when that holds its type (or an optional of
// it); false for a destination of another type, which a table never pairs with the kind.
template <class T>
bool Store(const FieldDestination& destination, T value) {
  if (auto* const* plain = std::get_if<T*>(&destination)) {
    **plain = std::move(value);
    return true;
  }
  if (auto* const* optional = std::get_if<std::optional<T>*>(&destination)) {
    **optional = std::move(value);
    return true;
  }
  return false;
}

// The loose converters never refuse: an unreadable value leaves the field absent (or 0
// for a plain figure).
void StoreLoose(const FieldDestination& destination, const JsonAny& v) {
  std::visit(Overloaded{
                 [&](std::optional<std::string>* field) { *field = anyToStr(v); },
                 [&](std::optional<int64_t>* field) { *field = anyToInt(v); },
                 [&](std::optional<double>* field) { *field = anyToFloat(v); },
                 [&](double* field) { *field = anyToFloat64(v); },
                 [](auto*) {},
             },
             destination);
}

// The refusal of a set member that fails its kind, or none once it is stored.
std::optional<std::string> ReadSet(const Field& field, const JsonAny& v) {
  const std::string invalid = "invalid " + std::string(field.key);
  return std::visit(Overloaded{
                        [&](const Text& rule) -> std::optional<std::string> {
                          std::optional<std::string> text = TextOf(v, rule);
                          if (!text) return invalid;
                          if (text->empty()) {  // nothing but blanks
                            if (field.required) return std::string(field.key) + " is required";
                            return std::nullopt;
                          }
                          Store(field.destination, std::move(*text));
                          return std::nullopt;
                        },
                        [&](const Date&) -> std::optional<std::string> {
                          std::optional<std::string> date = DateOf(v);
                          if (!date) return invalid;
                          Store(field.destination, std::move(*date));
                          return std::nullopt;
                        },
                        [&](const Figure& rule) -> std::optional<std::string> {
                          std::optional<double> figure = FigureOf(v, rule);
                          if (!figure) return invalid;
                          Store(field.destination, *figure);
                          return std::nullopt;
                        },
                        [&](const WholeNumber& rule) -> std::optional<std::string> {
                          std::optional<int64_t> number = WholeNumberOf(v, rule);
                          if (!number) return invalid;
                          Store(field.destination, *number);
                          return std::nullopt;
                        },
                        [](const auto&) -> std::optional<std::string> { return std::nullopt; },
                    },
                    field.kind);
}

// Where the decoder puts an AsSent member: the field itself, when it is one of the
// destinations that decoding knows.
std::optional<BodyDestination> DecodedInPlace(const FieldDestination& destination) {
  return std::visit(
      Overloaded{
          [](std::string* field) -> std::optional<BodyDestination> { return field; },
          [](std::optional<std::string>* field) -> std::optional<BodyDestination> { return field; },
          [](JsonAny* field) -> std::optional<BodyDestination> { return field; },
          [](auto*) -> std::optional<BodyDestination> { return std::nullopt; },
      },
      destination);
}

}  // namespace

std::optional<std::string> ReadField(const Field& field, const JsonAny& value) {
  if (std::holds_alternative<AsSent>(field.kind)) return std::nullopt;
  if (std::holds_alternative<Loose>(field.kind)) {
    StoreLoose(field.destination, value);
    return std::nullopt;
  }
  if (Unset(value)) {
    if (field.required) return std::string(field.key) + " is required";
    return std::nullopt;
  }
  return ReadSet(field, value);
}

std::optional<std::string> ReadFields(std::string_view body, std::span<const Field> fields) {
  // AsSent members are decoded straight into their fields; every other one into a value
  // of any kind, read by its kind once the whole body has decoded. The decoder's table
  // lives on the stack for every body the service reads, as an entry's is read on the
  // write path.
  constexpr size_t kInlineFields = 24;
  std::array<BodyField, kInlineFields> inline_decoding;
  std::vector<BodyField> spilled;
  std::span<BodyField> decoding(inline_decoding.data(), fields.size());
  if (fields.size() > kInlineFields) {
    spilled.resize(fields.size());
    decoding = spilled;
  }
  std::vector<JsonAny> values;
  for (size_t i = 0; i < fields.size(); ++i) {
    std::optional<BodyDestination> in_place;
    if (std::holds_alternative<AsSent>(fields[i].kind)) {
      in_place = DecodedInPlace(fields[i].destination);
    }
    if (!in_place) {
      if (values.empty()) values.resize(fields.size());
      in_place = &values[i];
    }
    decoding[i] = {fields[i].key, *in_place};
  }
  if (!DecodeFields(body, decoding)) return "invalid JSON body";
  for (size_t i = 0; i < fields.size(); ++i) {
    if (std::holds_alternative<AsSent>(fields[i].kind)) continue;
    if (std::optional<std::string> refusal = ReadField(fields[i], values[i])) return refusal;
  }
  return std::nullopt;
}

}  // namespace handler
