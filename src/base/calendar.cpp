#include "base/calendar.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <ctime>

#include "base/time_text.h"

namespace base {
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

// Appends `value` in decimal, with leading zeros up to `width` digits (more digits when
// the value needs them). By hand: listings print one time per entry.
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

// "YYYY-MM-DD": the year with at least four digits, a "-" before a negative one.
void AppendDate(std::string& out, const CivilDate& date) {
  if (date.year < 0) out += '-';
  AppendPadded(out, static_cast<uint64_t>(date.year < 0 ? -date.year : date.year), 4);
  out += '-';
  AppendPadded(out, static_cast<uint64_t>(date.month), 2);
  out += '-';
  AppendPadded(out, static_cast<uint64_t>(date.day), 2);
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
// "2024-05-01 10:00:00": the store's own layout.
constexpr std::size_t kStoreTimestampLength = 19;

bool IsRealDate(int year, int month, int day) {
  return month >= 1 && month <= 12 && day >= 1 && day <= DaysInMonth(year, month);
}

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
  if (!IsRealDate(year, month, day) || hour > 23 || minute > 59 || second > 59) {
    return std::nullopt;
  }
  const int64_t local = DaysFromCivil(year, month, day) * kSecondsPerDay + int64_t{hour} * 3600 +
                        int64_t{minute} * 60 + second;
  return TimeValue{local - offset, nanos, offset};
}

int64_t DayCount(Day day) { return day.time_since_epoch().count(); }
Day DayAt(int64_t days) { return Day{std::chrono::days{days}}; }

}  // namespace

bool IsLeapYear(int64_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInMonth(int64_t year, int month) {
  static constexpr std::array<int, 12> kDays = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[static_cast<std::size_t>(month - 1)];
}

int64_t DaysFromCivil(int64_t year, int month, int day) {
  year -= month <= 2 ? 1 : 0;
  const int64_t era = FloorDiv(year, 400);
  const int64_t year_of_era = year - era * 400;
  const int64_t day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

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

bool HasFourDigitYear(Day day) {
  const int64_t count = DayCount(day);
  return count >= DaysFromCivil(kFirstYear, 1, 1) && count <= DaysFromCivil(kLastYear, 12, 31);
}

std::optional<Day> ParseDateText(std::string_view text) {
  if (text.size() != 10) return std::nullopt;
  const auto parsed = ParseLayout(text, kDateLayouts.back());
  if (!parsed) return std::nullopt;
  const Day day = DayAt(FloorDiv(parsed->seconds, kSecondsPerDay));
  if (!HasFourDigitYear(day)) return std::nullopt;  // year 0000
  return day;
}

std::string DateText(Day day) {
  std::string out;
  out.reserve(10);
  AppendDate(out, CivilFromDays(DayCount(day)));
  return out;
}

std::string CompactDateText(Day day) {
  std::string text = DateText(day);
  std::erase(text, '-');
  return text;
}

Day AddMonths(Day day, int64_t months) {
  const CivilDate date = CivilFromDays(DayCount(day));
  const int64_t month_index = date.year * 12 + (date.month - 1) + months;
  const int64_t year = FloorDiv(month_index, 12);
  const int month = static_cast<int>(FloorMod(month_index, 12)) + 1;
  return DayAt(DaysFromCivil(year, month, std::min(date.day, DaysInMonth(year, month))));
}

Day LocalToday() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return DayAt(DaysFromCivil(int64_t{local.tm_year} + 1900, local.tm_mon + 1, local.tm_mday));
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
  return TimeValue{kZeroTimeSeconds, 0, 0};
}

std::string FormatTime(const TimeValue& t) {
  // Split before adding the offset, so that no instant can overflow.
  int64_t days = FloorDiv(t.seconds, kSecondsPerDay);
  int64_t second_of_day = FloorMod(t.seconds, kSecondsPerDay) + t.offset_secs;
  days += FloorDiv(second_of_day, kSecondsPerDay);
  second_of_day = FloorMod(second_of_day, kSecondsPerDay);

  std::string out;
  out.reserve(32);
  AppendDate(out, CivilFromDays(days));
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

bool IsStoreTimestamp(std::string_view text) {
  // At this length the hour has two digits and no fraction fits.
  if (text.size() != kStoreTimestampLength) return false;
  const DateLayout& with_blank = kDateLayouts[2];
  const DateLayout& with_t = kDateLayouts[3];
  return ParseLayout(text, text[10] == 'T' ? with_t : with_blank).has_value();
}

double LocalDayOf(const TimeValue& t) {
  return static_cast<double>(t.seconds + t.offset_secs) / static_cast<double>(kSecondsPerDay) +
         t.nanos / 86400e9;
}

std::string StoreTimestampNow() { return UtcTimeText(std::time(nullptr), "%Y-%m-%d %H:%M:%S"); }

}  // namespace base
