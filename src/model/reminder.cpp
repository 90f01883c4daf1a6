#include "model/reminder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <ctime>
#include <map>
#include <utility>

#include "base/time_text.h"
#include "db/values.h"
#include "model/log.h"

namespace model {
namespace {

using std::chrono::days;
using std::chrono::sys_days;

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
constexpr std::string_view kUpdateReminder =
    "UPDATE reminders SET vehicle_id = ?, title = ?, log_type = ?, due_date = ?, "
    "due_odometer = ?, repeat_months = ?, repeat_km = ?, note = ?, soon_days = ?, soon_km = ?, "
    "closed_at = NULL, updated_at = CURRENT_TIMESTAMP WHERE id = ?";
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

// The window of the recent pace, in days before today.
constexpr int kPaceWindowDays = 90;
// A prediction further off than this says nothing useful (and would leave the calendar).
constexpr double kFurthestPredictionDays = 100 * 366;

// Seconds of the date rule's "zero time", 0001-01-01T00:00:00Z: a text it could not read.
constexpr int64_t kZeroTimeSeconds = -62135596800;

// The day (fractional) an entry was written for, in the time it was written in; none for a
// datetime that the date rule cannot read.
std::optional<double> DayOfStored(const db::Value& stored) {
  db::TimeValue t;
  if (const auto* text = std::get_if<std::string>(&stored)) {
    t = db::TimeFromText(*text);
  } else if (const auto* whole = std::get_if<int64_t>(&stored)) {
    t = db::TimeFromInteger(*whole);
  } else if (const auto* real = std::get_if<double>(&stored)) {
    t = db::TimeFromInteger(static_cast<int64_t>(*real));
  } else {
    return std::nullopt;
  }
  if (t.seconds == kZeroTimeSeconds && t.offset_secs == 0) return std::nullopt;
  return static_cast<double>(t.seconds + t.offset_secs) / 86400.0 + t.nanos / 86400e9;
}

base::Result<void> ReadReminderRow(db::RowScanner& rows, const db::Row& row,
                                   std::vector<ReminderView>& out) {
  ReminderView view;
  Reminder& r = view.reminder;
  std::optional<double> current;
  auto scanned = rows.Scan(row, r.ID, r.VehicleID, r.Title, r.LogType, r.DueDate, r.DueOdometer,
                           r.RepeatMonths, r.RepeatKm, r.Note, r.SoonDays, r.SoonKm, r.ClosedAt,
                           r.LastLogID, r.CreatedAt, r.UpdatedAt, current, view.vehicle_name);
  if (!scanned) return scanned;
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
                                std::optional<double> day = DayOfStored(db::StoredValue(row, 1));
                                double odometer = 0;
                                if (auto s = db::ReadColumn(row, 2, odometer); !s) return s;
                                if (day) readings[vehicle].push_back({*day, odometer});
                                return base::Ok();
                              });
  if (!read) return base::Wrap("list readings: ", read.error());
  if (auto ended = snapshot->End(); !ended) return std::move(ended).error();

  for (ReminderView& view : views) {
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
      return *a.reminder.ClosedAt > *b.reminder.ClosedAt;
    }
    return a.reminder.ID > b.reminder.ID;
  }
  const auto& da = a.assessment.predicted;
  const auto& db_ = b.assessment.predicted;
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
  if (base::IsNoRows(found.error())) return false;
  return std::move(found).error();
}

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
  Ends ends = EndsOf(readings, [&](const Reading& r) { return std::floor(r.day) >= window_start; });
  if (ends.count < 2) ends = EndsOf(readings, [](const Reading&) { return true; });
  if (ends.count < 2) return std::nullopt;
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
    const double ahead = remaining <= 0 ? 0 : std::ceil(remaining / *a.pace);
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

sys_days AddMonths(sys_days day, int64_t months) {
  const std::chrono::year_month_day ymd{day};
  const std::chrono::year_month moved =
      std::chrono::year_month{ymd.year(), ymd.month()} + std::chrono::months{months};
  const std::chrono::day last = std::chrono::year_month_day_last{
      moved.year(),
      std::chrono::month_day_last{
          moved.month()}}.day();
  return sys_days{moved / std::min(ymd.day(), last)};
}

std::string DateText(sys_days day) {
  const std::chrono::year_month_day ymd{day};
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
  return text;
}

std::optional<sys_days> ParseDateText(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  int parts[3] = {0, 0, 0};
  const size_t starts[3] = {0, 5, 8};
  const size_t lengths[3] = {4, 2, 2};
  for (int i = 0; i < 3; ++i) {
    for (size_t k = 0; k < lengths[i]; ++k) {
      const char c = text[starts[i] + k];
      if (c < '0' || c > '9') return std::nullopt;
      parts[i] = parts[i] * 10 + (c - '0');
    }
  }
  const std::chrono::year_month_day ymd{std::chrono::year{parts[0]},
                                        std::chrono::month{static_cast<unsigned>(parts[1])},
                                        std::chrono::day{static_cast<unsigned>(parts[2])}};
  if (!ymd.ok() || parts[0] == 0) return std::nullopt;
  return sys_days{ymd};
}

sys_days LocalToday() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return sys_days{std::chrono::year{local.tm_year + 1900} /
                  std::chrono::month{static_cast<unsigned>(local.tm_mon + 1)} /
                  std::chrono::day{static_cast<unsigned>(local.tm_mday)}};
}

void MoveOn(Reminder& r, sys_days day, double reading, const std::string& now) {
  if (!r.RepeatMonths && !r.RepeatKm) {
    r.ClosedAt = now;
    return;
  }
  r.DueDate =
      r.RepeatMonths ? std::optional(DateText(AddMonths(day, *r.RepeatMonths))) : std::nullopt;
  r.DueOdometer = r.RepeatKm ? std::optional(reading + *r.RepeatKm) : std::nullopt;
}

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
  const int64_t first = std::clamp<int64_t>(offset, 0, page.total);
  const int64_t last = first + std::clamp<int64_t>(limit, 0, page.total - first);
  for (int64_t i = first; i < last; ++i) {
    page.entries.push_back(std::move(matching[static_cast<size_t>(i)]));
  }
  return page;
}

base::Result<std::optional<ReminderView>> GetReminder(db::Pool& pool, int64_t id, sys_days today) {
  const std::array<db::Value, 1> args{id};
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
  r.ID = *id;
  return ReminderOutcome::kDone;
}

base::Result<ReminderOutcome> UpdateReminder(db::Pool& pool, int64_t id, const Reminder& r) {
  auto tx = db::Transaction::Begin(pool);
  if (!tx) return std::move(tx).error();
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
  if (r.ClosedAt) return ReminderOutcome::kClosed;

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
  const std::optional<double> entry_day = DayOfStored(entry.Datetime);
  const sys_days day =
      entry_day ? sys_days{days{static_cast<int64_t>(std::floor(*entry_day))}} : LocalToday();
  MoveOn(r, day, reading, base::UtcTimeText(std::time(nullptr), "%Y-%m-%d %H:%M:%S"));
  const std::array<db::Value, 5> move_args{db::Bind(r.DueDate), db::Bind(r.DueOdometer),
                                           db::Bind(r.ClosedAt), entry.ID, id};
  if (auto moved = tx->Exec(kMoveReminder, move_args); !moved) {
    return base::Wrap("update reminder: ", moved.error());
  }
  if (auto committed = tx->Commit(); !committed) return std::move(committed).error();
  return ReminderOutcome::kDone;
}

}  // namespace model
