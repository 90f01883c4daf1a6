#include "base/calendar.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace base {
namespace {

struct MonthsCase {
  const char* from;
  int64_t months;
  const char* want;
};

// Month ends clamp to the shorter month (leap years included); the year bounds hold.
TEST(CalendarAddMonths, ClampsToTheMonthsEnd) {
  for (const MonthsCase& c : {
           MonthsCase{"2024-01-31", 1, "2024-02-29"},   // leap year
           MonthsCase{"2023-01-31", 1, "2023-02-28"},   // common year
           MonthsCase{"2100-01-31", 1, "2100-02-28"},   // century, not leap
           MonthsCase{"2000-01-31", 1, "2000-02-29"},   // 400th year, leap
           MonthsCase{"2024-02-29", 12, "2025-02-28"},  // a leap day a year on
           MonthsCase{"2024-03-31", 1, "2024-04-30"}, MonthsCase{"2024-08-31", 6, "2025-02-28"},
           MonthsCase{"2024-12-15", 1, "2025-01-15"},   // across the year's end
           MonthsCase{"2024-03-31", -1, "2024-02-29"},  // backwards
           MonthsCase{"0001-01-01", 120, "0011-01-01"}, MonthsCase{"9999-11-30", 1, "9999-12-30"},
           MonthsCase{"9999-12-15", 120, "10009-12-15"},  // past the last four-digit year
       }) {
    const std::optional<Day> from = ParseDateText(c.from);
    ASSERT_TRUE(from) << c.from;
    EXPECT_EQ(DateText(AddMonths(*from, c.months)), c.want) << c.from << " + " << c.months;
  }
}

TEST(CalendarDates, ReadOnlyRealDaysOfFourDigitYears) {
  for (const char* bad : {"0000-12-31", "2023-02-29", "2100-02-29", "2024-04-31", "2024-00-10",
                          "2024-13-01", "2024-1-01", "10000-01-01", "2024-01-01 ", "+024-01-01"}) {
    EXPECT_FALSE(ParseDateText(bad)) << bad;
  }
  for (const char* good : {"0001-01-01", "2024-02-29", "2000-02-29", "9999-12-31"}) {
    const std::optional<Day> day = ParseDateText(good);
    ASSERT_TRUE(day) << good;
    EXPECT_EQ(DateText(*day), good);
    EXPECT_TRUE(HasFourDigitYear(*day)) << good;
  }
  const Day last = *ParseDateText("9999-12-31");
  EXPECT_FALSE(HasFourDigitYear(last + std::chrono::days{1}));
  EXPECT_FALSE(HasFourDigitYear(*ParseDateText("0001-01-01") - std::chrono::days{1}));
  EXPECT_EQ(CompactDateText(last), "99991231");
}

TEST(CalendarDates, CivilDaysRoundTripAcrossLeapRules) {
  EXPECT_EQ(DaysFromCivil(1970, 1, 1), 0);
  EXPECT_EQ(DaysFromCivil(1, 1, 1) * 86400, kZeroTimeSeconds);
  for (const int64_t day : {DaysFromCivil(1, 1, 1), DaysFromCivil(1600, 2, 29),
                            DaysFromCivil(1900, 3, 1), DaysFromCivil(9999, 12, 31), int64_t{-1}}) {
    const CivilDate date = CivilFromDays(day);
    EXPECT_EQ(DaysFromCivil(date.year, date.month, date.day), day);
  }
  EXPECT_EQ(DaysInMonth(1900, 2), 28);
  EXPECT_EQ(DaysInMonth(2000, 2), 29);
}

// The store's own layout, which listings copy without the whole date rule.
TEST(CalendarTimes, StoreTimestampIsTheStoresLayoutWithARealTime) {
  for (const char* good : {"2024-05-01 10:00:00", "2024-05-01T23:59:59", "2024-02-29 00:00:00"}) {
    EXPECT_TRUE(IsStoreTimestamp(good)) << good;
  }
  for (const char* bad : {"2024-05-01 24:00:00", "2024-05-01 10:60:00", "2023-02-29 10:00:00",
                          "2024-05-01x10:00:00", "2024-05-01 1:00:000", "2024-05-01 10:00",
                          "2024-05-01 10:00:00Z", "2024-05-01 10:00:00.5"}) {
    EXPECT_FALSE(IsStoreTimestamp(bad)) << bad;
  }
  const std::string now = StoreTimestampNow();
  EXPECT_TRUE(IsStoreTimestamp(now)) << now;
  EXPECT_EQ(now[10], ' ');
}

TEST(CalendarTimes, LocalDayCountsInTheWrittenOffset) {
  // 23:00 at UTC-01:00 is the next day in UTC, but the entry's own day is the first.
  const TimeValue late = TimeFromText("2024-01-01T23:00:00-01:00");
  EXPECT_DOUBLE_EQ(LocalDayOf(late), static_cast<double>(DaysFromCivil(2024, 1, 1)) + 23.0 / 24);
  EXPECT_TRUE(IsZeroTime(TimeFromText("not a date")));
  EXPECT_FALSE(IsZeroTime(TimeFromText("0001-01-01T00:00:00+01:00")));
}

}  // namespace
}  // namespace base
