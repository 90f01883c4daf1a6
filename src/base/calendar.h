// Days and times: the proleptic Gregorian calendar, the date rule that reads stored
// times, the texts of days and times, adding months, today's local date and the store's
// timestamp for now. Every layer that reads or writes a day or a time goes through here.
//
// Written by hand rather than on std::chrono's civil types: the date rule reads any
// 64-bit second count and years of any size without overflow, and the listings format one
// time per entry, where the C library's formatting took most of the time.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace base {

// --- The civil calendar --------------------------------------------------------------------

bool IsLeapYear(int64_t year);
// The days of `month` (1 to 12) in `year`.
int DaysInMonth(int64_t year, int month);

struct CivilDate {
  int64_t year = 1970;
  int month = 1;
  int day = 1;
};

// Days since 1970-01-01 of a date, and the date of such a day count.
int64_t DaysFromCivil(int64_t year, int month, int day);
CivilDate CivilFromDays(int64_t days);

// --- Days ("YYYY-MM-DD") ---------------------------------------------------------------------

using Day = std::chrono::sys_days;

// The days that a four-digit year can name: 0001-01-01 to 9999-12-31. A day outside them
// has no text in the API's layout, nor in a calendar file's.
inline constexpr int64_t kFirstYear = 1;
inline constexpr int64_t kLastYear = 9999;
bool HasFourDigitYear(Day day);

// The day of "YYYY-MM-DD" with a year from 0001 and a real month and day; std::nullopt
// for anything else.
std::optional<Day> ParseDateText(std::string_view text);
// "YYYY-MM-DD" of `day` (the year with at least four digits).
std::string DateText(Day day);
// "YYYYMMDD" of `day`, as calendar files write dates.
std::string CompactDateText(Day day);

// `day` moved on by `months` (or back, when negative), the day of month clamped to the
// month's end: 2024-01-31 plus one month is 2024-02-29.
Day AddMonths(Day day, int64_t months);

// The server's local date now (TZ honoured).
Day LocalToday();

// --- Times -----------------------------------------------------------------------------------

// A point in time with the UTC offset it was written with.
struct TimeValue {
  int64_t seconds = 0;      // seconds since 1970-01-01T00:00:00Z
  int32_t nanos = 0;        // 0 to 999,999,999
  int32_t offset_secs = 0;  // east of UTC
};

// The date rule's "zero time", 0001-01-01T00:00:00Z: what a text it cannot read gives.
inline constexpr int64_t kZeroTimeSeconds = -62135596800;
// Whether `t` is in the zero time's second, in UTC: a text that the date rule could not
// read, or one written as that very time, which reads alike.
inline bool IsZeroTime(const TimeValue& t) {
  return t.seconds == kZeroTimeSeconds && t.offset_secs == 0;
}

// The date rule, integer form: seconds when |v| <= 1e12, otherwise milliseconds.
TimeValue TimeFromInteger(int64_t v);
// The date rule, text form: one trailing "Z" removed, then the date layouts in order
// ("YYYY-MM-DD[ T]H[H]:MM:SS[.fraction]±HH:MM", the same without offset, without seconds,
// and a bare date); the zero time when none matches. Never fails.
TimeValue TimeFromText(std::string_view text);
// RFC 3339 with the fraction's trailing zeros removed, "Z" for a zero offset.
std::string FormatTime(const TimeValue& t);

// Whether `text` is exactly "YYYY-MM-DD HH:MM:SS" (or with "T" between) with a real date
// and time: the layout that the store itself writes.
bool IsStoreTimestamp(std::string_view text);

// The day that `t` falls on in the time it was written in, with the time of day as the
// fraction: days since 1970-01-01.
double LocalDayOf(const TimeValue& t);

// The store's timestamp for now, as CURRENT_TIMESTAMP writes it: UTC "YYYY-MM-DD HH:MM:SS".
std::string StoreTimestampNow();

}  // namespace base
