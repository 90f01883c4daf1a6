/*
 * Reads, writes and completes reminders in SQL, leaving status, prediction and repeat arithmetic
 * to Assess and MoveOn. Listing and single lookup both go through ReadAssessed, which collects
 * reminder rows and vehicle readings in one read transaction and then assesses them in memory.
 * GetReminders filters, sorts and cuts the page afterwards, because a status exists only once
 * Assess has run. The writers share a shape: begin a transaction, look up the rows they depend on,
 * change, commit; an outcome such as kNotFound returns before the commit and so leaves the store
 * as it was.
 */
#include "model/reminder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <utility>

#include "base/calendar.h"
#include "db/values.h"
#include "model/log.h"

namespace model {
namespace {

using std::chrono::days;
using std::chrono::sys_days;

// ReadReminderRow scans these columns by position, so a column added or moved here must be added
// or moved there too. The trailing space lets a WHERE clause be appended directly.
constexpr std::string_view kReminderSelect =
    "SELECT r.id, r.vehicle_id, r.title, r.log_type, r.due_date, r.due_odometer, "
    "r.repeat_months, r.repeat_km, r.note, r.soon_days, r.soon_km, r.closed_at, r.last_log_id, "
    "r.created_at, r.updated_at, v.current_odometer, v.name FROM reminders r JOIN vehicles v ON "
    "v.id = r.vehicle_id ";
// The readings of the entries of every vehicle that has reminders (or of one vehicle).
constexpr std::string_view kReadingsSelect =
    "SELECT vehicle_id, datetime, odometer FROM logs WHERE odometer > 0 AND vehicle_id IN "
    "(SELECT vehicle_id FROM reminders) ";
constexpr std::string_view kCountReminders = "SELECT COUNT(*) FROM reminders ";
constexpr std::string_view kSelectVehicle = "SELECT id FROM vehicles WHERE id = ?";
constexpr std::string_view kSelectReminderClosed = "SELECT closed_at FROM reminders WHERE id = ?";
constexpr std::string_view kInsertReminder =
    "INSERT INTO reminders (vehicle_id, title, log_type, due_date, due_odometer, repeat_months, "
    "repeat_km, note, soon_days, soon_km) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
// The first ten placeholders follow MemberArgs and the id comes last. Clearing closed_at is what
// reopens a closed reminder; last_log_id is not touched, so the link to the last entry survives an
// edit.
constexpr std::string_view kUpdateReminder =
    "UPDATE reminders SET vehicle_id = ?, title = ?, log_type = ?, due_date = ?, "
    "due_odometer = ?, repeat_months = ?, repeat_km = ?, note = ?, soon_days = ?, soon_km = ?, "
    "closed_at = NULL, updated_at = CURRENT_TIMESTAMP WHERE id = ?";
// The placeholders follow move_args in MarkReminderDone: due date, due reading, closing time,
// entry id, reminder id.
constexpr std::string_view kMoveReminder =
    "UPDATE reminders SET due_date = ?, due_odometer = ?, closed_at = ?, last_log_id = ?, "
    "updated_at = CURRENT_TIMESTAMP WHERE id = ?";
// What Done needs of the reminder: a closed one keeps its due members as they were.
constexpr std::string_view kSelectForDone =
    "SELECT vehicle_id, due_date, due_odometer, repeat_months, repeat_km, closed_at FROM "
    "reminders WHERE id = ?";
constexpr std::string_view kDeleteReminder = "DELETE FROM reminders WHERE id = ?";
constexpr std::string_view kSelectCurrentOdometer =
    "SELECT current_odometer FROM vehicles WHERE id = ?";

// Scans one row of kReminderSelect and appends it to `out` with its assessment still at the
// defaults; ReadAssessed fills that in once the readings are known.
base::Result<void> ReadReminderRow(db::RowScanner& rows, const db::Row& row,
                                   std::vector<ReminderView>& out) {
  ReminderView view;
  Reminder& r = view.reminder;
  std::optional<double> current;
  auto scanned = rows.Scan(row, r.ID, r.VehicleID, r.Title, r.LogType, r.DueDate, r.DueOdometer,
                           r.RepeatMonths, r.RepeatKm, r.Note, r.SoonDays, r.SoonKm, r.ClosedAt,
                           r.LastLogID, r.CreatedAt, r.UpdatedAt, current, view.vehicle_name);
  if (!scanned) return scanned;
  // A vehicle whose current_odometer is NULL counts as standing at 0.
  view.current_odometer = current.value_or(0);
  out.push_back(std::move(view));
  return base::Ok();
}

// The reminders under `where` with their vehicles' readings, assessed on `today`, all from
// one snapshot.
base::Result<std::vector<ReminderView>> ReadAssessed(db::Pool& pool, const std::string& where,
                                                     std::span<const db::Value> args,
                                                     const std::string& readings_where,
                                                     std::span<const db::Value> readings_args,
                                                     sys_days today) {
  std::vector<ReminderView> views;
  std::map<int64_t, std::vector<Reading>> readings;
  auto snapshot = db::ReadTransaction::Begin(pool);
  if (!snapshot) return std::move(snapshot).error();
  db::RowScanner rows;
  auto listed =
      snapshot->Query(std::string(kReminderSelect) + where, args,
                      [&](const db::Row& row) { return ReadReminderRow(rows, row, views); });
  if (!listed) return base::Wrap("list reminders: ", listed.error());
  auto read = snapshot->Query(std::string(kReadingsSelect) + readings_where, readings_args,
                              [&](const db::Row& row) -> base::Result<void> {
                                int64_t vehicle = 0;
                                if (auto s = db::ReadColumn(row, 0, vehicle); !s) return s;
                                // An entry whose stored time gives no day is skipped below instead
                                // of failing the whole listing.
                                std::optional<double> day =
                                    db::StoredLocalDay(db::StoredValue(row, 1));
                                double odometer = 0;
                                if (auto s = db::ReadColumn(row, 2, odometer); !s) return s;
                                if (day) readings[vehicle].push_back({*day, odometer});
                                return base::Ok();
                              });
  if (!read) return base::Wrap("list readings: ", read.error());
  if (auto ended = snapshot->End(); !ended) return std::move(ended).error();

  for (ReminderView& view : views) {
    // A vehicle without readings gets an empty list here; Assess then finds no pace and predicts
    // from the due date alone.
    const std::vector<Reading>& own = readings[view.reminder.VehicleID];
    view.assessment = Assess(view.reminder, own, view.current_odometer, today);
  }
  return views;
}

// Open reminders first, by the day they fall due (none last), then by id; closed ones
// after, newest closed first.
bool ListedBefore(const ReminderView& a, const ReminderView& b) {
  const bool a_closed = a.reminder.ClosedAt.has_value();
  const bool b_closed = b.reminder.ClosedAt.has_value();
  if (a_closed != b_closed) return !a_closed;
  if (a_closed) {
    if (*a.reminder.ClosedAt != *b.reminder.ClosedAt) {
      // Closing times compare as text, which matches time order because MoveOn is given them as
      // "YYYY-MM-DD HH:MM:SS".
      return *a.reminder.ClosedAt > *b.reminder.ClosedAt;
    }
    // Closed at the same second: the higher id comes first, the reverse of the open reminders'
    // tie-break.
    return a.reminder.ID > b.reminder.ID;
  }
  const auto& da = a.assessment.predicted;
  const auto& db_ = b.assessment.predicted;
  // With just one date known, that reminder goes first: one predicted for 2024-05-01 precedes one
  // with no date, whatever their ids.
  if (da.has_value() != db_.has_value()) return da.has_value();
  if (da && *da != *db_) return *da < *db_;
  return a.reminder.ID < b.reminder.ID;
}

bool PassesStatus(const ReminderFilters& filters, ReminderStatus status) {
  return filters.statuses.empty() || std::find(filters.statuses.begin(), filters.statuses.end(),
                                               status) != filters.statuses.end();
}

// Whether the row `sql` looks up with `id` exists, in `tx`.
base::Result<bool> Exists(db::Transaction& tx, std::string_view sql, int64_t id) {
  const std::array<db::Value, 1> args{id};
  auto found = tx.QueryRow(sql, args, [](const db::Row&) { return base::Ok(); });
  if (found) return true;
  // No rows is an answer here, not a failure: that error becomes false, and other errors are
  // passed on.
  if (base::IsNoRows(found.error())) return false;
  return std::move(found).error();
}

// The ten values in the placeholder order that kInsertReminder and kUpdateReminder share; changing
// the order means changing both statements.
std::array<db::Value, 10> MemberArgs(const Reminder& r) {
  return {r.VehicleID,
          r.Title,
          r.LogType,
          db::Bind(r.DueDate),
          db::Bind(r.DueOdometer),
          db::Bind(r.RepeatMonths),
          db::Bind(r.RepeatKm),
          r.Note,
          r.SoonDays,
          r.SoonKm};
}

}  // namespace

base::Result<int64_t> CountReminders(db::Pool& pool, std::optional<int64_t> vehicle_id) {
  int64_t total = 0;
  std::vector<db::Value> args;
  std::string sql(kCountReminders);
  if (vehicle_id) {
    sql += "WHERE vehicle_id = ?";
    args.emplace_back(*vehicle_id);
  }
  auto counted =
      db::QueryRow(pool, sql, args, [&](const db::Row& row) { return db::Scan(row, total); });
  if (!counted) return std::move(counted).error();
  return total;
}

base::Result<ReminderPage> GetReminders(db::Pool& pool, const ReminderFilters& filters,
                                        int64_t limit, int64_t offset, sys_days today) {
  std::string where;
  std::string readings_where;
  std::vector<db::Value> args;
  if (filters.vehicle_id) {
    where = "WHERE r.vehicle_id = ?";
    // Both statements take the vehicle id as their one placeholder, so `args` serves for both.
    readings_where = "AND vehicle_id = ?";
    args.emplace_back(*filters.vehicle_id);
  }
  auto views = ReadAssessed(pool, where, args, readings_where, args, today);
  if (!views) return std::move(views).error();

  // The status is worked out here, not stored, so the filter and the order come after.
  std::vector<ReminderView> matching;
  for (ReminderView& view : *views) {
    if (PassesStatus(filters, view.assessment.status)) matching.push_back(std::move(view));
  }
  std::sort(matching.begin(), matching.end(), ListedBefore);
  ReminderPage page;
  page.total = static_cast<int64_t>(matching.size());
  // Clamping keeps the range inside `matching`, whatever the caller passes: of 25 matches, offset
  // 20 and limit 10 give first 20 and last 20 + 5 = 25, while offset 40 gives an empty page.
  // Limiting to what is left before adding also keeps a huge limit from overflowing.
  const int64_t first = std::clamp<int64_t>(offset, 0, page.total);
  const int64_t last = first + std::clamp<int64_t>(limit, 0, page.total - first);
  for (int64_t i = first; i < last; ++i) {
    page.entries.push_back(std::move(matching[static_cast<size_t>(i)]));
  }
  return page;
}

base::Result<std::optional<ReminderView>> GetReminder(db::Pool& pool, int64_t id, sys_days today) {
  const std::array<db::Value, 1> args{id};
  // The same id is bound to both statements: the readings are narrowed to the reminder's vehicle
  // by a subselect, since that vehicle is not known beforehand.
  auto views =
      ReadAssessed(pool, "WHERE r.id = ?", args,
                   "AND vehicle_id = (SELECT vehicle_id FROM reminders WHERE id = ?)", args, today);
  if (!views) return std::move(views).error();
  if (views->empty()) return std::optional<ReminderView>();
  return std::optional<ReminderView>(std::move(views->front()));
}

base::Result<ReminderOutcome> CreateReminder(db::Pool& pool, Reminder& r) {
  auto tx = db::Transaction::Begin(pool);
  if (!tx) return std::move(tx).error();
  auto vehicle = Exists(*tx, kSelectVehicle, r.VehicleID);
  if (!vehicle) return base::Wrap("get vehicle: ", vehicle.error());
  if (!*vehicle) return ReminderOutcome::kVehicleNotFound;
  auto id = tx->Exec(kInsertReminder, MemberArgs(r));
  if (!id) return base::Wrap("insert reminder: ", id.error());
  if (auto committed = tx->Commit(); !committed) return std::move(committed).error();
  // Set after the commit, so that a failed create leaves the caller's reminder without an id that
  // was never stored.
  r.ID = *id;
  return ReminderOutcome::kDone;
}

base::Result<ReminderOutcome> UpdateReminder(db::Pool& pool, int64_t id, const Reminder& r) {
  auto tx = db::Transaction::Begin(pool);
  if (!tx) return std::move(tx).error();
  // The reminder is checked before the vehicle, so kNotFound wins when both are missing. The check
  // is needed because an UPDATE that matches no row is no error in SQL.
  auto found = Exists(*tx, kSelectReminderClosed, id);
  if (!found) return base::Wrap("get reminder: ", found.error());
  if (!*found) return ReminderOutcome::kNotFound;
  auto vehicle = Exists(*tx, kSelectVehicle, r.VehicleID);
  if (!vehicle) return base::Wrap("get vehicle: ", vehicle.error());
  if (!*vehicle) return ReminderOutcome::kVehicleNotFound;
  const auto members = MemberArgs(r);
  std::vector<db::Value> args(members.begin(), members.end());
  args.emplace_back(id);
  if (auto updated = tx->Exec(kUpdateReminder, args); !updated) {
    return base::Wrap("update reminder: ", updated.error());
  }
  if (auto committed = tx->Commit(); !committed) return std::move(committed).error();
  return ReminderOutcome::kDone;
}

base::Result<ReminderOutcome> DeleteReminder(db::Pool& pool, int64_t id) {
  auto tx = db::Transaction::Begin(pool);
  if (!tx) return std::move(tx).error();
  // A DELETE of a missing row succeeds in SQL, so the lookup is what tells kNotFound apart.
  auto found = Exists(*tx, kSelectReminderClosed, id);
  if (!found) return base::Wrap("get reminder: ", found.error());
  if (!*found) return ReminderOutcome::kNotFound;
  const std::array<db::Value, 1> args{id};
  if (auto removed = tx->Exec(kDeleteReminder, args); !removed) {
    return base::Wrap("delete reminder: ", removed.error());
  }
  if (auto committed = tx->Commit(); !committed) return std::move(committed).error();
  return ReminderOutcome::kDone;
}

// Works in a fixed order: read the reminder, insert the entry, find the reading and day the entry
// stands for, move the reminder on, commit. The insert comes before the move because kMoveReminder
// stores the new entry's id as last_log_id.
base::Result<ReminderOutcome> MarkReminderDone(db::Pool& pool, int64_t id, Log& entry) {
  auto tx = db::Transaction::Begin(pool);
  if (!tx) return std::move(tx).error();
  // Every way out below rolls back through the transaction's destructor, the entry with it.
  Reminder r;
  bool found = true;
  const std::array<db::Value, 1> id_args{id};
  auto read = tx->QueryRow(kSelectForDone, id_args, [&](const db::Row& row) {
    return db::Scan(row, r.VehicleID, r.DueDate, r.DueOdometer, r.RepeatMonths, r.RepeatKm,
                    r.ClosedAt);
  });
  if (!read) {
    if (!base::IsNoRows(read.error())) return base::Wrap("get reminder: ", read.error());
    found = false;
  }
  if (!found) return ReminderOutcome::kNotFound;
  // Refused before the insert, so a repeated Done on a closed reminder records no second entry.
  if (r.ClosedAt) return ReminderOutcome::kClosed;

  // The reminder decides the vehicle; whatever the caller put in the entry is overwritten.
  entry.VehicleID = r.VehicleID;
  if (auto inserted = InsertLog(*tx, entry); !inserted) return std::move(inserted).error();

  // An entry without a reading stands at the vehicle's reading, as it is after the entry.
  double reading = entry.Odometer;
  if (reading <= 0) {
    const std::array<db::Value, 1> vehicle_args{r.VehicleID};
    std::optional<double> current;
    auto got = tx->QueryRow(kSelectCurrentOdometer, vehicle_args,
                            [&](const db::Row& row) { return db::Scan(row, current); });
    if (!got) return base::Wrap("get current odometer: ", got.error());
    reading = current.value_or(0);
  }
  const std::optional<double> entry_day = db::StoredLocalDay(entry.Datetime);
  // The time of day is dropped: 19844.75 (2024-05-01, 18:00) becomes day 19844. Flooring instead
  // of plain truncation keeps days before 1970 right, as -0.5 belongs to day -1. An entry time
  // that gives no day counts as today.
  const sys_days day =
      entry_day ? sys_days{days{static_cast<int64_t>(std::floor(*entry_day))}} : LocalToday();
  // By now the entry is inserted, so a refusal here relies on leaving without a commit to drop it
  // again.
  if (!MoveOn(r, day, reading, base::StoreTimestampNow())) return ReminderOutcome::kPastLastDate;
  // A reminder being closed gets its due date and reading written back as read above, since MoveOn
  // leaves them alone in that case.
  const std::array<db::Value, 5> move_args{db::Bind(r.DueDate), db::Bind(r.DueOdometer),
                                           db::Bind(r.ClosedAt), entry.ID, id};
  if (auto moved = tx->Exec(kMoveReminder, move_args); !moved) {
    return base::Wrap("update reminder: ", moved.error());
  }
  if (auto committed = tx->Commit(); !committed) return std::move(committed).error();
  return ReminderOutcome::kDone;
}

}  // namespace model
