// The lenient reading of integer filter values: leading blanks, a sign, digits, and
// whatever follows the digits ignored.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace model {

// Skips leading blanks (space, tab, vertical tab, form feed, carriage return and the
// Unicode space characters), then reads an optional "+" or "-" and at least one decimal
// digit, as far as the digits go: "12abc" gives 12, " 7" gives 7, "1.9" gives 1.
// std::nullopt when no digit follows, when a line feed comes before the number, or when
// the value does not fit a signed 64-bit integer.
std::optional<int64_t> ScanInteger(std::string_view text);

}  // namespace model
