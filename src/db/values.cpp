/*
 * Turns the current row of a SQLite statement into typed fields, day numbers, plain values or a
 * hash. A field read first tries ReadDirect, which covers the frequent pairings of storage class
 * and field type; when that declines, ReadValue builds a variant and Convert fits it to the field
 * or words the failure. Both routes must give the same result for the same value, so a change to
 * one needs the matching change in the other. StoredValue and RowFingerprint bypass these
 * conversions and the date rule. Nothing is kept between calls here; the column rules come in from
 * the caller.
 */
#include "db/values.h"

#include <sqlite3.h>

#include <array>
#include <bit>
#include <cmath>
#include <string>
#include <type_traits>
#include <variant>

#include "base/calendar.h"
#include "base/decimal.h"
#include "base/number_text.h"
#include "base/text.h"

namespace db {

Value Bind(std::optional<int64_t> v) { return v ? Value(*v) : Value(nullptr); }
Value Bind(std::optional<double> v) { return v ? Value(*v) : Value(nullptr); }
Value Bind(const std::optional<std::string>& v) { return v ? Value(*v) : Value(nullptr); }

namespace {

// The name only goes into failure texts, so a null from SQLite becomes empty text instead of
// reaching std::string, which must not be built from null.
std::string ColumnName(const Row& row, int index) {
  const char* name = sqlite3_column_name(row.stmt, index);
  return name != nullptr ? name : "";
}

// Stage 1: the stored value, with date columns read through the date rule.
using ColumnValue = std::variant<std::monostate, int64_t, double, std::string, TimeValue>;

// A row without a statement counts as having 0 columns, so every index fails with the message
// below before SQLite is asked for a value. That failure has no column name, since there is no
// such column to name.
Result<ColumnValue> ReadValue(const Row& row, int index, ColumnRule rule) {
  sqlite3_stmt* stmt = row.stmt;
  int count = stmt != nullptr ? sqlite3_column_count(stmt) : 0;
  if (index < 0 || index >= count) {
    return Error{"sql: Scan error on column index " + std::to_string(index) +
                 ": the row has only " + std::to_string(count) + " columns"};
  }
  switch (sqlite3_column_type(stmt, index)) {
    case SQLITE_NULL:
      return ColumnValue{};
    case SQLITE_INTEGER: {
      int64_t v = sqlite3_column_int64(stmt, index);
      if (rule == ColumnRule::kDate) return ColumnValue{TimeFromInteger(v)};
      return ColumnValue{v};
    }
    case SQLITE_FLOAT:
      // The date rule is not applied to a REAL, even in a date column: it stays a number, and a
      // text field gets its RealToText form.
      return ColumnValue{sqlite3_column_double(stmt, index)};
    case SQLITE_TEXT: {
      // The text call comes before the byte count, because it may convert the value and the count
      // must be that of the converted text.
      const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt, index));
      std::string_view text(data != nullptr ? data : "",
                            static_cast<std::size_t>(sqlite3_column_bytes(stmt, index)));
      if (rule == ColumnRule::kDate) return ColumnValue{TimeFromText(text)};
      return ColumnValue{std::string(text)};
    }
    default: {  // BLOB: none is stored; its bytes read as text
      const auto* data = static_cast<const char*>(sqlite3_column_blob(stmt, index));
      auto size = static_cast<std::size_t>(sqlite3_column_bytes(stmt, index));
      return ColumnValue{std::string(data != nullptr ? data : "", data != nullptr ? size : 0)};
    }
  }
}

Error ScanError(const Row& row, int index, std::string_view reason) {
  return Error{"sql: Scan error on column index " + std::to_string(index) + ", name \"" +
               ColumnName(row, index) + "\": " + std::string(reason)};
}

// How a column value is named in read failures.
std::string Describe(const ColumnValue& value) {
  if (const auto* integer = std::get_if<int64_t>(&value)) {
    return "INTEGER " + std::to_string(*integer);
  }
  if (const auto* real = std::get_if<double>(&value)) return "REAL " + RealToText(*real);
  if (const auto* text = std::get_if<std::string>(&value)) return "TEXT \"" + *text + "\"";
  if (const auto* time = std::get_if<TimeValue>(&value)) return "time " + FormatTime(*time);
  return "NULL";
}

std::string ParseFailure(base::NumberError error) {
  return error == base::NumberError::kRange ? "value out of range" : "invalid syntax";
}

// The names of field types in failure texts. The general template is empty, so a new field type
// needs its own specialization or its messages end in a bare "to".
template <class T>
constexpr const char* kFieldKind = "";
template <>
constexpr const char* kFieldKind<int64_t> = "int64";
template <>
constexpr const char* kFieldKind<double> = "float64";
template <>
constexpr const char* kFieldKind<std::string> = "string";

// Stage 2: a non-null column value into a field of each kind. A number field takes a
// number of its kind (a real field an integer too) and a TEXT by the stored-number rule.
template <class T>
Result<void> Convert(const Row& row, int index, ColumnValue& value, T& field) {
  // An exact match of kinds comes first; the failure text further down is only built once the
  // cheap cases have missed.
  if (const auto* number = std::get_if<T>(&value)) {
    field = *number;
    return base::Ok();
  }
  if constexpr (std::is_same_v<T, double>) {
    if (const auto* integer = std::get_if<int64_t>(&value)) {
      // Whole numbers beyond 2^53 may be rounded here, since a double cannot hold each of them
      // exactly.
      field = static_cast<double>(*integer);
      return base::Ok();
    }
  }
  const std::string target = std::string(" to ") + kFieldKind<T>;
  if (const auto* text = std::get_if<std::string>(&value)) {
    base::NumberError error{};
    std::optional<T> parsed;
    if constexpr (std::is_same_v<T, double>) {
      parsed = base::ParseStoredReal(*text, error);
    } else {
      parsed = base::ParseStoredInteger(*text, error);
    }
    if (parsed) {
      field = *parsed;
      return base::Ok();
    }
    return ScanError(row, index,
                     "converting " + Describe(value) + target + ": " + ParseFailure(error));
  }
  // Reached by a REAL for an integer field, which is refused and not rounded: 1.5 gives
  // "converting REAL 1.5 to int64 is unsupported". A value that the date rule turned into a time
  // ends here too, as no number field accepts one.
  return ScanError(row, index, "converting " + Describe(value) + target + " is unsupported");
}

// Chosen over the template for text fields, and it accepts every non-null kind. Callers must sort
// out NULL first: an empty variant would reach the std::get below, which throws for it.
Result<void> Convert(const Row& /*row*/, int /*index*/, ColumnValue& value, std::string& field) {
  if (auto* text = std::get_if<std::string>(&value)) {
    // Moves the text out, so `value` must not be described or converted again afterwards.
    field = std::move(*text);
  } else if (const auto* integer = std::get_if<int64_t>(&value)) {
    field = std::to_string(*integer);
  } else if (const auto* real = std::get_if<double>(&value)) {
    field = RealToText(*real);
  } else {
    field = FormatTime(std::get<TimeValue>(value));
  }
  return base::Ok();
}

// A date column's text in the layout that the store itself writes ("2024-05-01 10:00:00",
// also with "T" and a trailing "Z"), with a valid date and time, lists as the same digits
// in UTC; everything else goes through the whole date rule.
bool ListPlainUtcTime(std::string_view text, std::string& field) {
  if (!text.empty() && text.back() == 'Z') text.remove_suffix(1);
  // Checked before `field` is written, so a false return leaves it untouched for the general path.
  if (!base::IsStoreTimestamp(text)) return false;
  field.assign(text);
  // Position 10 is the separator after the ten characters of the date: "2024-05-01 10:00:00"
  // becomes "2024-05-01T10:00:00", and the next line adds the "Z" that was cut off or never there.
  field[10] = 'T';
  field += 'Z';
  return true;
}

// The common cases without the general path's intermediate value: a number stored as the
// field's kind (a real field takes an integer too) or a text, in a column read as stored,
// and a date column's text in the store's own layout. False: take the general path.
//
// Each takes the column's value once and reads it through the value calls: every column
// call takes the connection's mutex again (a counter while the query holds it, still a
// call into the lock each time), the value calls take none. The value is protected all the
// same, since the query holds the connection's mutex for its whole run (QueryOn).
bool ReadDirect(sqlite3_stmt* stmt, int index, ColumnRule rule, int64_t& field) {
  if (rule != ColumnRule::kAsStored) return false;
  sqlite3_value* value = sqlite3_column_value(stmt, index);
  // NULL also leaves here, so that the caller's general path decides between a failure and an
  // absent optional.
  if (sqlite3_value_type(value) != SQLITE_INTEGER) return false;
  field = sqlite3_value_int64(value);
  return true;
}

bool ReadDirect(sqlite3_stmt* stmt, int index, ColumnRule rule, double& field) {
  if (rule != ColumnRule::kAsStored) return false;
  sqlite3_value* value = sqlite3_column_value(stmt, index);
  switch (sqlite3_value_type(value)) {
    case SQLITE_FLOAT:
      field = sqlite3_value_double(value);
      return true;
    case SQLITE_INTEGER:
      field = static_cast<double>(sqlite3_value_int64(value));
      return true;
    default:
      return false;
  }
}

// Unlike the number overloads, this one does not turn date columns away at once, because their
// text may already have the plain layout. Numbers are left to the general path, which formats
// them.
bool ReadDirect(sqlite3_stmt* stmt, int index, ColumnRule rule, std::string& field) {
  sqlite3_value* value = sqlite3_column_value(stmt, index);
  if (sqlite3_value_type(value) != SQLITE_TEXT) return false;
  const auto* data = reinterpret_cast<const char*>(sqlite3_value_text(value));
  if (data == nullptr) return false;
  const std::string_view text(data, static_cast<std::size_t>(sqlite3_value_bytes(value)));
  if (rule == ColumnRule::kDate) return ListPlainUtcTime(text, field);
  field.assign(text);
  return true;
}

// ReadDirect does not check the statement or the index itself, so this must hold before it is
// called. When it does not, ReadValue produces the failure text.
bool HasColumn(const Row& row, int index) {
  return row.stmt != nullptr && index >= 0 && index < sqlite3_column_count(row.stmt);
}

// Reads into a field that cannot be absent. NULL has to be caught between ReadValue and Convert,
// since Convert has no case for it.
template <class T>
Result<void> ReadPlain(const Row& row, int index, ColumnRule rule, T& field) {
  if (HasColumn(row, index) && ReadDirect(row.stmt, index, rule, field)) return base::Ok();
  auto value = ReadValue(row, index, rule);
  if (!value.ok()) return std::move(value).error();
  if (std::holds_alternative<std::monostate>(*value)) {
    return ScanError(row, index,
                     std::string("converting NULL to ") + kFieldKind<T> + " is unsupported");
  }
  return Convert(row, index, *value, field);
}

// Reads into a field that may be absent. The value is built in a local first, so a failed read
// leaves the field as it was; only NULL clears it.
template <class T>
Result<void> ReadOptional(const Row& row, int index, ColumnRule rule, std::optional<T>& field) {
  if (HasColumn(row, index)) {
    T direct{};
    if (ReadDirect(row.stmt, index, rule, direct)) {
      field = std::move(direct);
      return base::Ok();
    }
  }
  auto value = ReadValue(row, index, rule);
  if (!value.ok()) return std::move(value).error();
  if (std::holds_alternative<std::monostate>(*value)) {
    field.reset();
    return base::Ok();
  }
  T converted{};
  if (auto result = Convert(row, index, *value, converted); !result.ok()) return result;
  field = std::move(converted);
  return base::Ok();
}

}  // namespace

ColumnRule RuleOfColumn(const Row& row, int index) {
  if (row.stmt == nullptr || index < 0 || index >= sqlite3_column_count(row.stmt)) {
    return ColumnRule::kAsStored;
  }
  const char* declared = sqlite3_column_decltype(row.stmt, index);
  // SQLite gives no declared type for an expression, so max() over a date column, for example,
  // reads as stored.
  if (declared == nullptr) return ColumnRule::kAsStored;
  for (std::string_view date_type : {"date", "datetime", "timestamp"}) {
    // The whole declared type must match: "Timestamp" does, "TIMESTAMPTZ" does not.
    if (base::EqualsIgnoringAsciiCase(declared, date_type)) return ColumnRule::kDate;
  }
  return ColumnRule::kAsStored;
}

// Gives one rule per column, at the column's own index. A row without columns gives an empty list,
// which RowScanner::Scan takes as not yet loaded.
std::vector<ColumnRule> RowScanner::RulesOfColumns(const Row& row) {
  const int count = row.stmt != nullptr ? sqlite3_column_count(row.stmt) : 0;
  std::vector<ColumnRule> rules;
  rules.reserve(static_cast<std::size_t>(count));
  for (int index = 0; index < count; ++index) rules.push_back(RuleOfColumn(row, index));
  return rules;
}

// These overloads are the fixed set of field types; they let the templates above stay private to
// this source.
Result<void> ReadColumn(const Row& row, int index, ColumnRule rule, int64_t& field) {
  return ReadPlain(row, index, rule, field);
}
Result<void> ReadColumn(const Row& row, int index, ColumnRule rule, double& field) {
  return ReadPlain(row, index, rule, field);
}
Result<void> ReadColumn(const Row& row, int index, ColumnRule rule, std::string& field) {
  return ReadPlain(row, index, rule, field);
}
Result<void> ReadColumn(const Row& row, int index, ColumnRule rule, std::optional<int64_t>& field) {
  return ReadOptional(row, index, rule, field);
}
Result<void> ReadColumn(const Row& row, int index, ColumnRule rule, std::optional<double>& field) {
  return ReadOptional(row, index, rule, field);
}
Result<void> ReadColumn(const Row& row, int index, ColumnRule rule,
                        std::optional<std::string>& field) {
  return ReadOptional(row, index, rule, field);
}

// Picks the date rule's text or integer reading by the kind of the stored value, with no column
// declaration involved, so the caller must know that the value is a datetime.
std::optional<double> StoredLocalDay(const Value& stored) {
  TimeValue t;
  if (const auto* text = std::get_if<std::string>(&stored)) {
    t = TimeFromText(*text);
  } else if (const auto* whole = std::get_if<int64_t>(&stored)) {
    t = TimeFromInteger(*whole);
  } else if (const auto* real = std::get_if<double>(&stored)) {
    t = TimeFromInteger(static_cast<int64_t>(*real));
  } else {
    return std::nullopt;
  }
  // Without this test an unreadable text would yield the zero time's day as if it were a real one.
  if (base::IsZeroTime(t)) return std::nullopt;
  return base::LocalDayOf(t);
}

std::string RealToText(double v) {
  // NaN and the infinities have no decimal digits, so they are settled before ShortestDigits is
  // asked.
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  // Exponent form below 1e-4 and from 1e6 on, with at least two exponent digits.
  base::ShortestDecimal d = base::ShortestDigits(v);
  // At the borders: 0.0001 has exponent -4 and stays plain, 0.00001 becomes "1e-05"; 999999 has
  // exponent 5 and stays plain, 1000000 becomes "1e+06".
  if (d.exponent < -4 || d.exponent >= 6) return base::ExponentDecimal(d, 2);
  return base::PlainDecimal(d);
}

namespace {

// Changing either constant changes the fingerprints, so one handed out earlier would no longer
// match its unchanged row.
constexpr uint64_t kFnvOffset = 14695981039346656037ULL;
constexpr uint64_t kFnvPrime = 1099511628211ULL;

void MixByte(uint64_t& hash, unsigned char byte) {
  // XOR before the multiplication is what makes this the 1a variant. The product wraps modulo
  // 2^64, which is well defined for unsigned numbers.
  hash ^= byte;
  hash *= kFnvPrime;
}

void Mix(uint64_t& hash, std::string_view bytes) {
  for (char c : bytes) MixByte(hash, static_cast<unsigned char>(c));
}

// Feeds eight bytes, lowest first, whatever the machine's byte order: 258 goes in as 2, 1 and six
// zeros.
void MixInteger(uint64_t& hash, uint64_t value) {
  for (int shift = 0; shift < 64; shift += 8) {
    MixByte(hash, static_cast<unsigned char>((value >> shift) & 0xFF));
  }
}

}  // namespace

// The row must have a statement and `index` must be one of its columns; neither is checked here.
Value StoredValue(const Row& row, int index) {
  switch (sqlite3_column_type(row.stmt, index)) {
    case SQLITE_NULL:
      return nullptr;
    case SQLITE_INTEGER:
      return static_cast<int64_t>(sqlite3_column_int64(row.stmt, index));
    case SQLITE_FLOAT:
      return sqlite3_column_double(row.stmt, index);
    // TEXT and BLOB both come through the blob call, which hands over the bytes unconverted. A
    // zero-length value may come as a null pointer and becomes empty text.
    default: {
      const auto* data = static_cast<const char*>(sqlite3_column_blob(row.stmt, index));
      const auto size = static_cast<std::size_t>(sqlite3_column_bytes(row.stmt, index));
      return std::string(data != nullptr ? data : "", data != nullptr ? size : 0);
    }
  }
}

// Covers the smaller of `count` and the row's columns, and does not mix in `count` itself. With no
// columns to read, the result is the starting constant.
uint64_t RowFingerprint(const Row& row, int count) {
  uint64_t hash = kFnvOffset;
  const int columns = row.stmt != nullptr ? sqlite3_column_count(row.stmt) : 0;
  for (int i = 0; i < count && i < columns; ++i) {
    const int type = sqlite3_column_type(row.stmt, i);
    // The storage class goes in ahead of the value, so integer 1, real 1.0 and text "1" are hashed
    // from different bytes. NULL adds nothing beyond its class.
    MixInteger(hash, static_cast<uint64_t>(type));
    switch (type) {
      case SQLITE_INTEGER:
        MixInteger(hash, static_cast<uint64_t>(sqlite3_column_int64(row.stmt, i)));
        break;
      case SQLITE_FLOAT:
        MixInteger(hash, std::bit_cast<uint64_t>(sqlite3_column_double(row.stmt, i)));
        break;
      case SQLITE_NULL:
        break;
      default: {  // text and blob: their length, then their bytes
        const auto* data = static_cast<const char*>(sqlite3_column_blob(row.stmt, i));
        const auto size = static_cast<std::size_t>(sqlite3_column_bytes(row.stmt, i));
        // The length marks where the value ends, so bytes inside a text cannot pass for the class
        // and value of the next column. It also sets empty text apart by more than its class.
        MixInteger(hash, size);
        if (data != nullptr) Mix(hash, std::string_view(data, size));
      }
    }
  }
  return hash;
}

}  // namespace db
