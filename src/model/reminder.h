// Reminders in the store: what is due on a vehicle, by date and/or by reading, listed with
// the status and predicted date of reminder_policy.h, and Done, which records the entry a
// reminder stands for and moves the reminder on in one transaction.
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
#include "model/reminder_policy.h"

namespace model {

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

// kPastLastDate: Done would move the due date past 9999-12-31.
enum class ReminderOutcome { kDone, kNotFound, kVehicleNotFound, kClosed, kPastLastDate };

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
// kClosed (a closed reminder is left alone), kPastLastDate (nothing is recorded).
base::Result<ReminderOutcome> MarkReminderDone(db::Pool& pool, int64_t id, Log& entry);

}  // namespace model
