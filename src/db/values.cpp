#include "db/values.h"

#include <sqlite3.h>

#include <array>
#include <bit>
#include <cmath>
#include <string>
#include <type_traits>
#include <variant>

#include "base/decimal.h"
#include "base/number_text.h"
#include "base/text.h"

namespace db {

Value Bind(std::optional<int64_t> v) { return v ? Value(*v) : Value(nullptr); }
Value Bind(std::optional<double> v) { return v ? Value(*v) : Value(nullptr); }
Value Bind(const std::optional<std::string>& v) { return v ? Value(*v) : Value(nullptr); }

namespace {

constexpr int64_t kSecondsPerDay = 86400;
constexpr int64_t kNanosPerMilli = 1'000'000;
// Integers in date columns up to this magnitude count seconds, beyond it milliseconds.
constexpr int64_t kSecondsBound = 1'000'000'000'000;

int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

int64_t FloorMod(int64_t a, int64_t b) {
  int64_t r = a % b;
  return (r != 0 && (r < 0) != (b < 0)) ? r + b : r;
}

bool IsLeapYear(int64_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInMonth(int64_t year, int month) {
  static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[static_cast<std::size_t>(month - 1)];
}

// Days since 1970-01-01 of a date in the proleptic Gregorian calendar.
int64_t DaysFromCivil(int64_t year, int month, int day) {
  year -= month <= 2 ? 1 : 0;
  const int64_t era = FloorDiv(year, 400);
  const int64_t year_of_era = year - era * 400;
  const int64_t day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

struct CivilDate {
  int64_t year;
  int month;
  int day;
};

CivilDate CivilFromDays(int64_t days) {
  days += 719468;
  const int64_t era = FloorDiv(days, 146097);
  const int64_t day_of_era = days - era * 146097;
  const int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const int64_t shifted_month = (5 * day_of_year + 2) / 153;
  const int day = static_cast<int>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
  const int month = static_cast<int>(shifted_month < 10 ? shifted_month + 3 : shifted_month - 9);
  return {year_of_era + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

// Appends `value` in decimal, with leading zeros up to `width` digits (more digits when
// the value needs them).
void AppendPadded(std::string& out, uint64_t value, int width) {
  std::array<char, 20> digits{};
  std::size_t count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (auto padding = static_cast<std::size_t>(width); padding > count; --padding) out += '0';
  while (count > 0) out += digits[--count];
}

// Reads the text forms of dates from left to right; every step fails on anything else.
class DateCursor {
 public:
  explicit DateCursor(std::string_view text) : text_(text) {}

  bool AtEnd() const { return pos_ == text_.size(); }

  bool Literal(char c) {
    if (pos_ >= text_.size() || text_[pos_] != c) return false;
    ++pos_;
    return true;
  }

  // Exactly `count` digits.
  bool Digits(int count, int& out) {
    out = 0;
    for (int i = 0; i < count; ++i) {
      if (!IsDigitAt(pos_)) return false;
      out = out * 10 + (text_[pos_++] - '0');
    }
    return true;
  }

  // One digit, or two when two follow.
  bool OneOrTwoDigits(int& out) { return Digits(IsDigitAt(pos_ + 1) ? 2 : 1, out); }

  // An optional fraction: "." or "," and at least one digit. Any number of digits is
  // taken; only the first nine count.
  void Fraction(int32_t& nanos) {
    nanos = 0;
    if (pos_ + 1 >= text_.size() || (text_[pos_] != '.' && text_[pos_] != ',') ||
        !IsDigitAt(pos_ + 1)) {
      return;
    }
    ++pos_;
    int counted = 0;
    while (IsDigitAt(pos_)) {
      if (counted < 9) {
        nanos = nanos * 10 + (text_[pos_] - '0');
        ++counted;
      }
      ++pos_;
    }
    for (; counted < 9; ++counted) nanos *= 10;
  }

 private:
  bool IsDigitAt(std::size_t at) const {
    return at < text_.size() && text_[at] >= '0' && text_[at] <= '9';
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

enum class TimePart { kNone, kWithoutSeconds, kWithSeconds };

struct DateLayout {
  char separator;  // between date and time
  TimePart time;
  bool offset;
};

// Tried in this order; the first that matches the whole text wins. A time with seconds
// always takes an optional fraction, so the layouts written with and without one are the
// same layout here and appear once.
constexpr std::array<DateLayout, 7> kDateLayouts = {{
    {' ', TimePart::kWithSeconds, true},
    {'T', TimePart::kWithSeconds, true},
    {' ', TimePart::kWithSeconds, false},
    {'T', TimePart::kWithSeconds, false},
    {' ', TimePart::kWithoutSeconds, false},
    {'T', TimePart::kWithoutSeconds, false},
    {'\0', TimePart::kNone, false},
}};

// "2024-01-01 1:00:00+01:00": the shortest text that a layout with an offset takes.
constexpr std::size_t kShortestWithOffset = 24;

std::optional<TimeValue> ParseLayout(std::string_view text, const DateLayout& layout) {
  DateCursor cursor(text);
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  int32_t nanos = 0;
  int offset = 0;
  if (!cursor.Digits(4, year) || !cursor.Literal('-') || !cursor.Digits(2, month) ||
      !cursor.Literal('-') || !cursor.Digits(2, day)) {
    return std::nullopt;
  }
  if (layout.time != TimePart::kNone) {
    if (!cursor.Literal(layout.separator) || !cursor.OneOrTwoDigits(hour) || !cursor.Literal(':') ||
        !cursor.Digits(2, minute)) {
      return std::nullopt;
    }
    if (layout.time == TimePart::kWithSeconds) {
      if (!cursor.Literal(':') || !cursor.Digits(2, second)) return std::nullopt;
      cursor.Fraction(nanos);
    }
  }
  if (layout.offset) {
    bool east = cursor.Literal('+');
    if (!east && !cursor.Literal('-')) return std::nullopt;
    int offset_hours = 0, offset_minutes = 0;
    if (!cursor.Digits(2, offset_hours) || !cursor.Literal(':') ||
        !cursor.Digits(2, offset_minutes)) {
      return std::nullopt;
    }
    offset = (offset_hours * 3600 + offset_minutes * 60) * (east ? 1 : -1);
  }
  if (!cursor.AtEnd()) return std::nullopt;
  if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hour > 23 ||
      minute > 59 || second > 59) {
    return std::nullopt;
  }
  const int64_t local = DaysFromCivil(year, month, day) * kSecondsPerDay + int64_t{hour} * 3600 +
                        int64_t{minute} * 60 + second;
  return TimeValue{local - offset, nanos, offset};
}

std::string ColumnName(const Row& row, int index) {
  const char* name = sqlite3_column_name(row.stmt, index);
  return name != nullptr ? name : "";
}

// Stage 1: the stored value, with date columns read through the date rule.
using ColumnValue = std::variant<std::monostate, int64_t, double, std::string, TimeValue>;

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
      return ColumnValue{sqlite3_column_double(stmt, index)};
    case SQLITE_TEXT: {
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
  if (const auto* number = std::get_if<T>(&value)) {
    field = *number;
    return base::Ok();
  }
  if constexpr (std::is_same_v<T, double>) {
    if (const auto* integer = std::get_if<int64_t>(&value)) {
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
  return ScanError(row, index, "converting " + Describe(value) + target + " is unsupported");
}

Result<void> Convert(const Row& /*row*/, int /*index*/, ColumnValue& value, std::string& field) {
  if (auto* text = std::get_if<std::string>(&value)) {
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
  constexpr std::string_view kShape = "0000-00-00 00:00:00";
  if (text.size() != kShape.size() || (text[10] != ' ' && text[10] != 'T')) return false;
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    if (i == 10) continue;
    const bool digit = text[i] >= '0' && text[i] <= '9';
    if (kShape[i] == '0' ? !digit : text[i] != kShape[i]) return false;
  }
  auto number = [&](std::size_t from, std::size_t count) {
    int value = 0;
    for (std::size_t i = from; i < from + count; ++i) value = value * 10 + (text[i] - '0');
    return value;
  };
  const int year = number(0, 4);
  const int month = number(5, 2);
  if (month < 1 || month > 12 || number(8, 2) < 1 || number(8, 2) > DaysInMonth(year, month) ||
      number(11, 2) > 23 || number(14, 2) > 59 || number(17, 2) > 59) {
    return false;
  }
  field.assign(text);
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

bool HasColumn(const Row& row, int index) {
  return row.stmt != nullptr && index >= 0 && index < sqlite3_column_count(row.stmt);
}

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
  if (declared == nullptr) return ColumnRule::kAsStored;
  for (std::string_view date_type : {"date", "datetime", "timestamp"}) {
    if (base::EqualsIgnoringAsciiCase(declared, date_type)) return ColumnRule::kDate;
  }
  return ColumnRule::kAsStored;
}

std::vector<ColumnRule> RowScanner::RulesOfColumns(const Row& row) {
  const int count = row.stmt != nullptr ? sqlite3_column_count(row.stmt) : 0;
  std::vector<ColumnRule> rules;
  rules.reserve(static_cast<std::size_t>(count));
  for (int index = 0; index < count; ++index) rules.push_back(RuleOfColumn(row, index));
  return rules;
}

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

TimeValue TimeFromInteger(int64_t v) {
  if (v >= -kSecondsBound && v <= kSecondsBound) return TimeValue{v, 0, 0};
  return TimeValue{FloorDiv(v, 1000), static_cast<int32_t>(FloorMod(v, 1000) * kNanosPerMilli), 0};
}

TimeValue TimeFromText(std::string_view text) {
  if (!text.empty() && text.back() == 'Z') text.remove_suffix(1);
  for (const DateLayout& layout : kDateLayouts) {
    // An offset needs more characters than the text has: not this layout.
    if (layout.offset && text.size() < kShortestWithOffset) continue;
    if (auto parsed = ParseLayout(text, layout)) return *parsed;
  }
  // The zero time: 0001-01-01T00:00:00Z.
  return TimeValue{DaysFromCivil(1, 1, 1) * kSecondsPerDay, 0, 0};
}

std::string FormatTime(const TimeValue& t) {
  // Split before adding the offset, so that no instant can overflow.
  int64_t days = FloorDiv(t.seconds, kSecondsPerDay);
  int64_t second_of_day = FloorMod(t.seconds, kSecondsPerDay) + t.offset_secs;
  days += FloorDiv(second_of_day, kSecondsPerDay);
  second_of_day = FloorMod(second_of_day, kSecondsPerDay);
  CivilDate date = CivilFromDays(days);

  // Digits are written by hand: listings print one time per entry, and the C library's
  // formatting took most of that time.
  std::string out;
  out.reserve(32);
  if (date.year < 0) out += '-';
  AppendPadded(out, static_cast<uint64_t>(date.year < 0 ? -date.year : date.year), 4);
  out += '-';
  AppendPadded(out, static_cast<uint64_t>(date.month), 2);
  out += '-';
  AppendPadded(out, static_cast<uint64_t>(date.day), 2);
  out += 'T';
  AppendPadded(out, static_cast<uint64_t>(second_of_day / 3600), 2);
  out += ':';
  AppendPadded(out, static_cast<uint64_t>(second_of_day / 60 % 60), 2);
  out += ':';
  AppendPadded(out, static_cast<uint64_t>(second_of_day % 60), 2);
  if (t.nanos != 0) {
    // Nine digits, then the trailing zeros dropped.
    int32_t nanos = t.nanos;
    int width = 9;
    while (nanos % 10 == 0) {
      nanos /= 10;
      --width;
    }
    out += '.';
    AppendPadded(out, static_cast<uint64_t>(nanos), width);
  }
  if (t.offset_secs == 0) {
    out += 'Z';
  } else {
    const int offset = t.offset_secs < 0 ? -t.offset_secs : t.offset_secs;
    out += t.offset_secs < 0 ? '-' : '+';
    AppendPadded(out, static_cast<uint64_t>(offset / 3600), 2);
    out += ':';
    AppendPadded(out, static_cast<uint64_t>(offset / 60 % 60), 2);
  }
  return out;
}

std::string RealToText(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
  // Exponent form below 1e-4 and from 1e6 on, with at least two exponent digits.
  base::ShortestDecimal d = base::ShortestDigits(v);
  if (d.exponent < -4 || d.exponent >= 6) return base::ExponentDecimal(d, 2);
  return base::PlainDecimal(d);
}

namespace {

constexpr uint64_t kFnvOffset = 14695981039346656037ULL;
constexpr uint64_t kFnvPrime = 1099511628211ULL;

void MixByte(uint64_t& hash, unsigned char byte) {
  hash ^= byte;
  hash *= kFnvPrime;
}

void Mix(uint64_t& hash, std::string_view bytes) {
  for (char c : bytes) MixByte(hash, static_cast<unsigned char>(c));
}

void MixInteger(uint64_t& hash, uint64_t value) {
  for (int shift = 0; shift < 64; shift += 8) {
    MixByte(hash, static_cast<unsigned char>((value >> shift) & 0xFF));
  }
}

}  // namespace

Value StoredValue(const Row& row, int index) {
  switch (sqlite3_column_type(row.stmt, index)) {
    case SQLITE_NULL:
      return nullptr;
    case SQLITE_INTEGER:
      return static_cast<int64_t>(sqlite3_column_int64(row.stmt, index));
    case SQLITE_FLOAT:
      return sqlite3_column_double(row.stmt, index);
    default: {
      const auto* data = static_cast<const char*>(sqlite3_column_blob(row.stmt, index));
      const auto size = static_cast<std::size_t>(sqlite3_column_bytes(row.stmt, index));
      return std::string(data != nullptr ? data : "", data != nullptr ? size : 0);
    }
  }
}

uint64_t RowFingerprint(const Row& row, int count) {
  uint64_t hash = kFnvOffset;
  const int columns = row.stmt != nullptr ? sqlite3_column_count(row.stmt) : 0;
  for (int i = 0; i < count && i < columns; ++i) {
    const int type = sqlite3_column_type(row.stmt, i);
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
        MixInteger(hash, size);
        if (data != nullptr) Mix(hash, std::string_view(data, size));
      }
    }
  }
  return hash;
}

}  // namespace db
