// Reminders: what is due on a vehicle, by date and/or by reading, with the status and the
// predicted date worked out from how the vehicle is driven, and Done, which records the
// entry a reminder stands for and moves the reminder on.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "db/store.h"
#include "model/records.h"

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

// `day` moved on by `months`, the day of month clamped to the month's end.
std::chrono::sys_days AddMonths(std::chrono::sys_days day, int64_t months);

// "YYYY-MM-DD" of `day`, and the day of such a text (std::nullopt for anything else or a
// date that does not exist).
std::string DateText(std::chrono::sys_days day);
std::optional<std::chrono::sys_days> ParseDateText(std::string_view text);

// The server's local date now.
std::chrono::sys_days LocalToday();

// A reminder as the API shows it: with its assessment, its vehicle's reading and name.
struct ReminderView {
  Reminder reminder;
  Assessment assessment;
  double current_odometer = 0;
  std::string vehicle_name;
};

struct ReminderFilters {
  std::optional<int64_t> vehicle_id{};
  // Only these statuses; "open" is every status but done. Empty: all.
  std::vector<ReminderStatus> statuses{};
};

struct ReminderPage {
  std::vector<ReminderView> entries;
  int64_t total = 0;
};

// The number of reminders of the vehicle (of all, without one), before any status filter:
// the most a listing can hold.
base::Result<int64_t> CountReminders(db::Pool& pool, std::optional<int64_t> vehicle_id);

// The page of reminders that pass the filters, open ones first by their effective date
// (the earlier of due and predicted date; none last) and id, then closed ones, newest
// closed first. Read in one snapshot; the statuses are worked out on `today`.
base::Result<ReminderPage> GetReminders(db::Pool& pool, const ReminderFilters& filters,
                                        int64_t limit, int64_t offset, std::chrono::sys_days today);

// The reminder `id` as shown; std::nullopt when there is none.
base::Result<std::optional<ReminderView>> GetReminder(db::Pool& pool, int64_t id,
                                                      std::chrono::sys_days today);

enum class ReminderOutcome { kDone, kNotFound, kVehicleNotFound, kClosed };

// Stores a new reminder for its vehicle ("insert reminder: %w") and sets `r.ID`; the vehicle
// is looked up in the same transaction (kVehicleNotFound).
base::Result<ReminderOutcome> CreateReminder(db::Pool& pool, Reminder& r);

// Replaces every member of the reminder `id` with those of `r`, reopening a closed one
// ("update reminder: %w"); kNotFound, kVehicleNotFound.
base::Result<ReminderOutcome> UpdateReminder(db::Pool& pool, int64_t id, const Reminder& r);

// Removes the reminder `id` ("delete reminder: %w"); kNotFound.
base::Result<ReminderOutcome> DeleteReminder(db::Pool& pool, int64_t id);

// Marks the reminder `id` done, in one transaction: `entry` is stored by the rules of
// CreateLog for the reminder's vehicle (its id and unit set as CreateLog sets them), and the
// reminder moves on by its repeat from the entry's date and reading, or is closed when it
// has none ("update reminder: %w"). Any failure rolls back, the entry with it. kNotFound,
// kClosed (a closed reminder is left alone).
base::Result<ReminderOutcome> MarkReminderDone(db::Pool& pool, int64_t id, Log& entry);

// The reminder with its repeat applied for an entry on `day` at `reading`: the due date
// and reading move on by the repeats that are set and are cleared where there is none; one
// without any repeat is closed at `now` ("YYYY-MM-DD HH:MM:SS").
void MoveOn(Reminder& r, std::chrono::sys_days day, double reading, const std::string& now);

}  // namespace model
