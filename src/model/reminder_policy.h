// What a reminder comes to, apart from the store: its status and predicted date from how
// the vehicle is driven, and how Done moves it on. Pure functions, tested by tables.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/calendar.h"

namespace model {

struct Reminder {
  int64_t ID = 0;
  int64_t VehicleID = 0;
  std::string Title;
  std::string LogType = "wartung";
  std::optional<std::string> DueDate;  // "YYYY-MM-DD"
  std::optional<double> DueOdometer;
  std::optional<int64_t> RepeatMonths;
  std::optional<double> RepeatKm;
  std::string Note;
  int64_t SoonDays = 30;
  double SoonKm = 1000;
  std::optional<std::string> ClosedAt;  // set once a reminder without repeat is done
  std::optional<int64_t> LastLogID;
  std::string CreatedAt;
  std::string UpdatedAt;
};

enum class ReminderStatus { kOverdue, kSoon, kOk, kDone };
std::string_view StatusName(ReminderStatus status);
std::optional<ReminderStatus> StatusFromName(std::string_view name);

// One reading of a vehicle's entry: when (days since 1970-01-01 in the time the entry was
// written in, with the time of day as the fraction) and the odometer.
struct Reading {
  double day = 0;
  double odometer = 0;
};

// What a reminder comes to on `today`.
struct Assessment {
  ReminderStatus status = ReminderStatus::kOk;
  std::optional<std::chrono::sys_days> predicted;
  std::optional<double> pace;  // km per day
};

// The vehicle's recent pace: over its readings of the last 90 days up to `today`, or over
// all of them when fewer than two fall in that time. Absent when the readings span less
// than a day or the reading did not grow.
std::optional<double> PaceOf(std::span<const Reading> readings, std::chrono::sys_days today);

// The status and predicted date of `reminder` on `today`, for a vehicle whose readings are
// `readings` (in any order) and whose reading now is `current`. Pure, so that it is tested
// by a table.
Assessment Assess(const Reminder& reminder, std::span<const Reading> readings, double current,
                  std::chrono::sys_days today);

// A reminder's dates are the calendar's days.
using base::AddMonths;
using base::DateText;
using base::LocalToday;
using base::ParseDateText;

// The reminder with its repeat applied for an entry on `day` at `reading`: the due date
// and reading move on by the repeats that are set and are cleared where there is none; one
// without any repeat is closed at `now` ("YYYY-MM-DD HH:MM:SS"). False, with `r` left as it
// was, when the next due date would pass 9999-12-31, the last day a date text can name.
bool MoveOn(Reminder& r, std::chrono::sys_days day, double reading, const std::string& now);

}  // namespace model
