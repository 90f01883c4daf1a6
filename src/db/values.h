// Reading result columns into record fields, by storage class and by the column's
// declared type (columns declared DATE, DATETIME or TIMESTAMP read by the date rule).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/calendar.h"
#include "base/result.h"
#include "db/store.h"

namespace db {

// How a column's values read: as stored, or by the date rule (a column declared DATE,
// DATETIME or TIMESTAMP, without regard to case).
enum class ColumnRule { kAsStored, kDate };

// The rule of column `index` of `row`, folded from its declared type.
ColumnRule RuleOfColumn(const Row& row, int index);

// Reads column `index` of `row` by `rule` into a field. A NULL into a plain field is a
// read failure whose text names the column's position (from 0), its name and the
// reason; an optional field receives absent from NULL.
Result<void> ReadColumn(const Row& row, int index, ColumnRule rule, int64_t& field);
Result<void> ReadColumn(const Row& row, int index, ColumnRule rule, double& field);
Result<void> ReadColumn(const Row& row, int index, ColumnRule rule, std::string& field);
Result<void> ReadColumn(const Row& row, int index, ColumnRule rule, std::optional<int64_t>& field);
Result<void> ReadColumn(const Row& row, int index, ColumnRule rule, std::optional<double>& field);
Result<void> ReadColumn(const Row& row, int index, ColumnRule rule,
                        std::optional<std::string>& field);

// Reads column `index` of `row` into a field by the column's own rule.
template <class Field>
Result<void> ReadColumn(const Row& row, int index, Field& field) {
  return ReadColumn(row, index, RuleOfColumn(row, index), field);
}

// Reads the rows of one run of a statement, folding the columns' declared types once, on
// the first row, instead of once for every value. One per run: the rules it keeps are
// those of the statement whose row it read first.
class RowScanner {
 public:
  // Reads the first columns of `row`, in order, into `fields`; stops at the first failure.
  template <class... Fields>
  Result<void> Scan(const Row& row, Fields&... fields) {
    if (rules_.empty()) rules_ = RulesOfColumns(row);
    int index = 0;
    Result<void> result;
    ((result.ok() ? (result = ReadColumn(row, index, RuleAt(index), fields), ++index, 0) : 0), ...);
    return result;
  }

 private:
  static std::vector<ColumnRule> RulesOfColumns(const Row& row);
  // Beyond the row's columns: as stored (the read fails on the index anyway).
  ColumnRule RuleAt(int index) const {
    return index >= 0 && static_cast<std::size_t>(index) < rules_.size()
               ? rules_[static_cast<std::size_t>(index)]
               : ColumnRule::kAsStored;
  }

  std::vector<ColumnRule> rules_;
};

// Reads the first columns of a single row, in order, into `fields`.
template <class... Fields>
Result<void> Scan(const Row& row, Fields&... fields) {
  return RowScanner().Scan(row, fields...);
}

// A fingerprint of the first `count` columns of `row` as stored: each value's storage
// class and exact bytes (a real by its bits), through 64-bit FNV-1a. Two rows that read
// back alike in every column have the same one; a change of any stored value, also one
// that reads the same through the date rule, almost surely changes it. Used as a record's
// version, for conditional changes.
uint64_t RowFingerprint(const Row& row, int count);

// Column `index` of `row` exactly as stored, without any reading rule: NULL, INTEGER,
// REAL or TEXT (a BLOB as text of its bytes).
Value StoredValue(const Row& row, int index);

// The date rule and the time texts of date columns (see base/calendar.h).
using base::FormatTime;
using base::TimeFromInteger;
using base::TimeFromText;
using base::TimeValue;

// The day (fractional, see base::LocalDayOf) that a stored datetime stands for in the time
// it was written in, read by the date rule; none for NULL, a BLOB or a text that the rule
// cannot read (the zero time).
std::optional<double> StoredLocalDay(const Value& stored);

// A REAL read into text: shortest round-trip digits; exponent form ("1.7145504005e+09",
// "1e-05") when the decimal exponent is below -4 or at least 6.
std::string RealToText(double v);

}  // namespace db
