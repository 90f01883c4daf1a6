/*
 * Works out from plain values when a reminder falls due and what Done turns it into; the day and
 * the time come in as arguments. PaceOf reduces a vehicle's readings to km per day through their
 * two ends, and Assess turns that pace and the due members into a date and a status. MoveOn stands
 * apart: it changes the reminder after an entry.
 */
#include "model/reminder_policy.h"

#include <cmath>

namespace model {
namespace {

using std::chrono::days;
using std::chrono::sys_days;

// The window of the recent pace, in days before today.
constexpr int kPaceWindowDays = 90;
// A prediction further off than this says nothing useful (and would leave the calendar).
constexpr double kFurthestPredictionDays = 100 * 366;

}  // namespace

std::string_view StatusName(ReminderStatus status) {
  switch (status) {
    case ReminderStatus::kOverdue:
      return "overdue";
    case ReminderStatus::kSoon:
      return "soon";
    case ReminderStatus::kOk:
      return "ok";
    case ReminderStatus::kDone:
      return "done";
  }
  return "ok";
}

// Compares against StatusName, so the spellings live in one place; a new status must join this
// list to be found.
std::optional<ReminderStatus> StatusFromName(std::string_view name) {
  for (ReminderStatus s : {ReminderStatus::kOverdue, ReminderStatus::kSoon, ReminderStatus::kOk,
                           ReminderStatus::kDone}) {
    if (StatusName(s) == name) return s;
  }
  return std::nullopt;
}

namespace {

// The earliest and the latest of the readings that `keep` takes (by day, then reading), and
// how many it took: the pace needs only the two ends, so nothing is copied or sorted.
struct Ends {
  const Reading* first = nullptr;
  const Reading* last = nullptr;
  size_t count = 0;
};

template <class Keep>
Ends EndsOf(std::span<const Reading> readings, Keep keep) {
  const auto before = [](const Reading& a, const Reading& b) {
    return a.day != b.day ? a.day < b.day : a.odometer < b.odometer;
  };
  Ends ends;
  for (const Reading& r : readings) {
    if (!keep(r)) continue;
    if (ends.first == nullptr || before(r, *ends.first)) ends.first = &r;
    if (ends.last == nullptr || !before(r, *ends.last)) ends.last = &r;
    ++ends.count;
  }
  return ends;
}

}  // namespace

std::optional<double> PaceOf(std::span<const Reading> readings, sys_days today) {
  const auto window_start =
      static_cast<double>((today - days{kPaceWindowDays}).time_since_epoch().count());
  // Flooring lets a reading at any hour of the 90th day back count.
  Ends ends = EndsOf(readings, [&](const Reading& r) { return std::floor(r.day) >= window_start; });
  if (ends.count < 2) ends = EndsOf(readings, [](const Reading&) { return true; });
  if (ends.count < 2) return std::nullopt;
  // From day 100 at 10000 km to day 110 at 10500 km gives 500 / 10 = 50 km per day; the span check
  // also keeps the division away from zero.
  const double span = ends.last->day - ends.first->day;
  const double driven = ends.last->odometer - ends.first->odometer;
  if (span < 1 || driven <= 0) return std::nullopt;
  return driven / span;
}

Assessment Assess(const Reminder& reminder, std::span<const Reading> readings, double current,
                  sys_days today) {
  Assessment a;
  a.pace = PaceOf(readings, today);
  const std::optional<sys_days> due =
      reminder.DueDate ? ParseDateText(*reminder.DueDate) : std::nullopt;

  std::optional<sys_days> by_distance;
  if (reminder.DueOdometer && a.pace) {
    const double remaining = *reminder.DueOdometer - current;
    // 120 km left at 50 km per day is 2.4, rounded up to 3 days; a due reading already reached
    // gives today.
    const double ahead = remaining <= 0 ? 0 : std::ceil(remaining / *a.pace);
    // The limit is checked before the cast, since a tiny pace could give more days than int64_t
    // holds.
    if (ahead <= kFurthestPredictionDays) by_distance = today + days{static_cast<int64_t>(ahead)};
  }

  if (reminder.ClosedAt) {
    a.status = ReminderStatus::kDone;
    return a;
  }
  a.predicted = due;
  if (by_distance && (!a.predicted || *by_distance < *a.predicted)) a.predicted = by_distance;

  const int64_t soon_days = reminder.SoonDays;
  auto within_soon = [&](sys_days day) { return (day - today).count() <= soon_days; };
  // A due date of today is not overdue yet, but a due reading just reached is.
  if ((due && *due < today) || (reminder.DueOdometer && current >= *reminder.DueOdometer)) {
    a.status = ReminderStatus::kOverdue;
  } else if ((due && within_soon(*due)) ||
             (reminder.DueOdometer && *reminder.DueOdometer - current <= reminder.SoonKm) ||
             (by_distance && within_soon(*by_distance))) {
    a.status = ReminderStatus::kSoon;
  } else {
    a.status = ReminderStatus::kOk;
  }
  return a;
}

bool MoveOn(Reminder& r, sys_days day, double reading, const std::string& now) {
  if (!r.RepeatMonths && !r.RepeatKm) {
    r.ClosedAt = now;
    return true;
  }
  // Held in a local until the year check passes, so that a refusal leaves `r` unchanged.
  std::optional<sys_days> due;
  if (r.RepeatMonths) {
    due = AddMonths(day, *r.RepeatMonths);
    if (!base::HasFourDigitYear(*due)) return false;
  }
  // Repeats count from the entry, not the old due date: due on 10 March but done on 20 March, a
  // six-month repeat gives 20 September.
  r.DueDate = due ? std::optional(DateText(*due)) : std::nullopt;
  r.DueOdometer = r.RepeatKm ? std::optional(reading + *r.RepeatKm) : std::nullopt;
  return true;
}

}  // namespace model
