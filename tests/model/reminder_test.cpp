/*
 * Checks how reminders are judged, moved on after an entry, and written as dates, with no database
 * involved. Assess takes a reminder, the odometer readings, the current reading and a day, and
 * yields a status, a predicted due day and a pace in km a day. MoveOn changes the reminder in
 * place from an entry's day and reading, and the repeat test feeds its result back into Assess.
 * Both tables run against a fixed day, so the expected dates do not depend on the clock.
 */
#include "model/reminder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace model {
namespace {

using std::chrono::days;
using std::chrono::sys_days;

// Every case is seen on this day.
const sys_days kToday = *ParseDateText("2026-06-01");

// A reading `ago` days before today (negative: after), at `odometer`.
Reading At(int ago, double odometer) {
  // The day is stored as a count of days since 1970-01-01, so At(20, 11000) holds 20585 for
  // 2026-05-12. The reading lists below call this while they are initialised, which works because
  // kToday is defined above them and objects in one file are initialised in order.
  return {static_cast<double>((kToday - days{ago}).time_since_epoch().count()), odometer};
}

// One reminder with its readings and the expected judgement. Empty optionals mean "not set" on
// input and "no value produced" on output. The last two fields have defaults, so a row names them
// only when it departs from a 1000 km window or an open reminder.
struct AssessCase {
  std::string name;
  std::optional<std::string> due_date;
  std::optional<double> due_odometer;
  std::vector<Reading> readings;
  double current;
  ReminderStatus want_status;
  std::optional<std::string> want_predicted;
  std::optional<double> want_pace;
  double soon_km = 1000;
  bool closed = false;
};

class ReminderAssess : public testing::TestWithParam<AssessCase> {};

TEST_P(ReminderAssess, StatusPredictionAndPace) {
  const AssessCase& c = GetParam();
  Reminder r;
  r.Title = "Ölwechsel";
  r.DueDate = c.due_date;
  r.DueOdometer = c.due_odometer;
  r.SoonKm = c.soon_km;
  // The presence of a closing time makes the reminder done, whatever its due values say:
  // "ClosedIsDone" is past both its date and its distance.
  if (c.closed) r.ClosedAt = "2026-05-01 10:00:00";
  const Assessment a = Assess(r, c.readings, c.current, kToday);
  EXPECT_EQ(StatusName(a.status), StatusName(c.want_status));
  std::optional<std::string> predicted;
  if (a.predicted) predicted = DateText(*a.predicted);
  EXPECT_EQ(predicted, c.want_predicted);
  // Stops here when only one side has a pace, so the dereference below is reached only with both
  // present.
  ASSERT_EQ(a.pace.has_value(), c.want_pace.has_value());
  if (c.want_pace) {
    EXPECT_DOUBLE_EQ(*a.pace, *c.want_pace);
  }
}

// Two recent readings: 50 km a day, now at 11000 (an older, slower one is left out).
const std::vector<Reading> kRecent = {At(300, 0), At(60, 9000), At(20, 11000)};
// Only one reading in the last 90 days: the pace comes from all three, 20 km a day.
const std::vector<Reading> kFew = {At(200, 4000), At(100, 6500), At(5, 7900)};

// Predictions count from today: 14000 km with 11000 on the clock leaves 3000, which at 50 a day is
// 60 days, so 2026-07-31. With a date as well, the earlier day wins. A due reading already passed
// predicts today, unless the due date is earlier still. The day window is pinned between two rows:
// 30 days ahead is soon, 39 is not. "DistanceDueInsideDayWindow" shrinks the km window to 100, so
// its 1400 km are soon only because they take 28 days. One reading, or two equal ones, give no
// pace and therefore no distance prediction.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReminderAssess,
    testing::Values(
        AssessCase{"DateOnlyAhead", "2026-09-01", {}, {}, 0, ReminderStatus::kOk, "2026-09-01", {}},
        AssessCase{"DateOnlyInsideWindow",
                   "2026-07-01",
                   {},
                   {},
                   0,
                   ReminderStatus::kSoon,
                   "2026-07-01",
                   {}},
        AssessCase{
            "DateOnlyPassed", "2026-05-31", {}, {}, 0, ReminderStatus::kOverdue, "2026-05-31", {}},
        AssessCase{
            "DistanceOnly", {}, 14000, kRecent, 11000, ReminderStatus::kOk, "2026-07-31", 50},
        AssessCase{"DistanceInsideKmWindow",
                   {},
                   11800,
                   kRecent,
                   11000,
                   ReminderStatus::kSoon,
                   "2026-06-17",
                   50},
        AssessCase{"DistanceDueInsideDayWindow",
                   {},
                   12400,
                   kRecent,
                   11000,
                   ReminderStatus::kSoon,
                   "2026-06-29",
                   50,
                   /*soon_km=*/100},
        AssessCase{
            "NoPaceFromOneReading", {}, 14000, {At(3, 11000)}, 11000, ReminderStatus::kOk, {}, {}},
        AssessCase{"NoPaceWhenTheReadingStood",
                   {},
                   14000,
                   {At(40, 11000), At(2, 11000)},
                   11000,
                   ReminderStatus::kOk,
                   {},
                   {}},
        AssessCase{"PaceFromAllWhenFewAreRecent",
                   {},
                   9900,
                   kFew,
                   7900,
                   ReminderStatus::kOk,
                   "2026-09-09",
                   20},
        AssessCase{"BothTheDistanceComesFirst", "2026-12-01", 14000, kRecent, 11000,
                   ReminderStatus::kOk, "2026-07-31", 50},
        AssessCase{"BothTheDateComesFirst", "2026-07-10", 14000, kRecent, 11000,
                   ReminderStatus::kOk, "2026-07-10", 50},
        AssessCase{"ReadingReachedDateAhead", "2026-12-01", 10500, kRecent, 11000,
                   ReminderStatus::kOverdue, "2026-06-01", 50},
        AssessCase{"OverdueByBoth", "2026-04-01", 10500, kRecent, 11000, ReminderStatus::kOverdue,
                   "2026-04-01", 50},
        AssessCase{"ClosedIsDone",
                   "2026-04-01",
                   10500,
                   kRecent,
                   11000,
                   ReminderStatus::kDone,
                   {},
                   50,
                   1000,
                   /*closed=*/true}),
    [](const auto& info) { return info.param.name; });

// A due reminder, its repeat rule and the entry that fulfils it, followed by the due values and
// closed state expected afterwards.
struct MoveCase {
  std::string name;
  std::optional<std::string> due_date;
  std::optional<double> due_odometer;
  std::optional<int64_t> repeat_months;
  std::optional<double> repeat_km;
  std::string entry_day;
  double entry_reading;
  std::optional<std::string> want_date;
  std::optional<double> want_odometer;
  bool want_closed;
};

class ReminderMoveOn : public testing::TestWithParam<MoveCase> {};

TEST_P(ReminderMoveOn, FromTheEntrysDateAndReading) {
  const MoveCase& c = GetParam();
  Reminder r;
  r.DueDate = c.due_date;
  r.DueOdometer = c.due_odometer;
  r.RepeatMonths = c.repeat_months;
  r.RepeatKm = c.repeat_km;
  // Changes r in place, so the checks below read the same object.
  MoveOn(r, *ParseDateText(c.entry_day), c.entry_reading, "2026-06-01 08:00:00");
  EXPECT_EQ(r.DueDate, c.want_date);
  EXPECT_EQ(r.DueOdometer, c.want_odometer);
  EXPECT_EQ(r.ClosedAt.has_value(), c.want_closed);
}

// The next due values start from the entry, not from the old due values: 50200 plus 15000 gives
// 65200 although 50000 was due. A month step that lands on a missing day takes the month's last
// one, so January 31 becomes February 28, or 29 in 2028. A due value without its own repeat is
// dropped once the other repeats, while a reminder with no repeat at all closes and keeps both.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReminderMoveOn,
    testing::Values(
        MoveCase{"MonthsAndKmDayClampedToFebruary", "2026-01-31", 50000, 1, 15000, "2026-01-31",
                 50200, "2026-02-28", 65200, false},
        MoveCase{
            "LeapYearFebruary", "2028-01-31", {}, 1, {}, "2028-01-31", 0, "2028-02-29", {}, false},
        MoveCase{
            "AcrossTheYear", "2026-11-15", {}, 12, {}, "2026-11-20", 0, "2027-11-20", {}, false},
        MoveCase{"KmOnlyDropsTheDate",
                 "2026-05-01",
                 60000,
                 {},
                 15000,
                 "2026-05-30",
                 59000,
                 {},
                 74000,
                 false},
        MoveCase{"NoRepeatCloses",
                 "2026-05-01",
                 60000,
                 {},
                 {},
                 "2026-05-30",
                 59000,
                 "2026-05-01",
                 60000,
                 true}),
    [](const auto& info) { return info.param.name; });

// After Done the reminder is judged afresh from its new due reading.
TEST(ReminderRepeat, AfterDoneTheNextOneIsAhead) {
  Reminder r;
  r.DueOdometer = 11000;
  r.RepeatKm = 15000;
  // Being exactly at the due reading already counts as overdue. Moving on then sets the due
  // reading to 11000 + 15000 = 26000.
  EXPECT_EQ(Assess(r, kRecent, 11000, kToday).status, ReminderStatus::kOverdue);
  MoveOn(r, kToday, 11000, "2026-06-01 08:00:00");
  const Assessment a = Assess(r, kRecent, 11000, kToday);
  EXPECT_EQ(a.status, ReminderStatus::kOk);
  ASSERT_TRUE(a.predicted);
  EXPECT_EQ(DateText(*a.predicted), "2027-03-28");  // 15000 km at 50 km a day: 300 days
}

TEST(ReminderDateText, OnlyRealCalendarDays) {
  // Each text breaks one rule: a leap day in a common year, a one-digit month, month 13, year
  // zero, trailing text, wrong separators, and no text at all.
  for (const char* bad :
       {"2026-02-29", "2026-2-01", "2026-13-01", "0000-01-01", "2026-01-01T00", "2026/01/01", ""}) {
    EXPECT_FALSE(ParseDateText(bad)) << bad;
  }
  ASSERT_TRUE(ParseDateText("2028-02-29"));
  EXPECT_EQ(DateText(*ParseDateText("2028-02-29")), "2028-02-29");
}

}  // namespace
}  // namespace model
