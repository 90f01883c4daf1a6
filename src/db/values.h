// Reading result columns into record fields, by storage class and by the column's
// declared type (columns declared DATE, DATETIME or TIMESTAMP read by the date rule).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "db/store.h"

namespace db {

// Reads column `index` of `row` into a field. A NULL into a plain field is a read
// failure whose text names the column's position (from 0), its name and the reason;
// an optional field receives absent from NULL.
Result<void> ReadColumn(const Row& row, int index, int64_t& field);
Result<void> ReadColumn(const Row& row, int index, double& field);
Result<void> ReadColumn(const Row& row, int index, std::string& field);
Result<void> ReadColumn(const Row& row, int index, std::optional<int64_t>& field);
Result<void> ReadColumn(const Row& row, int index, std::optional<double>& field);
Result<void> ReadColumn(const Row& row, int index, std::optional<std::string>& field);

// Reads the first columns of `row`, in order, into `fields`; stops at the first failure.
template <class... Fields>
Result<void> Scan(const Row& row, Fields&... fields) {
  int index = 0;
  Result<void> result;
  ((result.ok() ? (result = ReadColumn(row, index++, fields), 0) : 0), ...);
  return result;
}

// A time value: an instant with the UTC offset it was written with.
struct TimeValue {
  int64_t seconds = 0;      // seconds since 1970-01-01T00:00:00Z
  int32_t nanos = 0;        // 0 to 999,999,999
  int32_t offset_secs = 0;  // east of UTC
};

// The date rule, integer form: seconds when |v| <= 1e12, otherwise milliseconds.
TimeValue TimeFromInteger(int64_t v);
// The date rule, text form: one trailing "Z" removed, then the date layouts in order;
// the zero time (0001-01-01T00:00:00Z) when none matches. Never fails.
TimeValue TimeFromText(std::string_view text);
// RFC 3339 with the fraction's trailing zeros removed, "Z" for a zero offset.
std::string FormatTime(const TimeValue& t);
// A REAL read into text: shortest round-trip digits; exponent form ("1.7145504005e+09",
// "1e-05") when the decimal exponent is below -4 or at least 6.
std::string RealToText(double v);

}  // namespace db
