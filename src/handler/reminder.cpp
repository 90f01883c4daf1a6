// GET/POST /api/reminders, GET/PUT/DELETE /api/reminders/:id, POST /api/reminders/:id/done,
// GET /api/reminders.ics
#include <chrono>
#include <cmath>
#include <ctime>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/decimal.h"
#include "base/number_text.h"
#include "base/time_text.h"
#include "handler/calendar.h"
#include "handler/handlers.h"
#include "handler/json_body.h"
#include "handler/json_records.h"
#include "handler/log_body.h"
#include "handler/reply.h"
#include "handler/request_rules.h"
#include "middleware/chain.h"
#include "model/reminder.h"
#include "model/vehicle.h"

namespace handler {
namespace {

using middleware::JsonText;

// The body of a reminder: every member may come as a JSON value of any kind, so that a
// wrong one is answered with its name.
struct reminderReq {
  JsonAny VehicleID, Title, LogType, DueDate, DueOdometer, RepeatMonths, RepeatKm, Note, SoonDays,
      SoonKm;
};

std::optional<reminderReq> DecodeReminder(std::string_view body) {
  reminderReq f;
  const BodyField fields[] = {
      {"vehicle_id", &f.VehicleID},     {"title", &f.Title},
      {"log_type", &f.LogType},         {"due_date", &f.DueDate},
      {"due_odometer", &f.DueOdometer}, {"repeat_months", &f.RepeatMonths},
      {"repeat_km", &f.RepeatKm},       {"note", &f.Note},
      {"soon_days", &f.SoonDays},       {"soon_km", &f.SoonKm},
  };
  if (!DecodeFields(body, fields)) return std::nullopt;
  return f;
}

// A member that is not set: missing, null or empty text.
bool Unset(const JsonAny& v) {
  return v.kind == JsonAny::Kind::kNothing || (v.kind == JsonAny::Kind::kText && v.text.empty());
}

// The readings of a set member; std::nullopt when it is of another kind or fails its rule.
std::optional<std::string> TextOf(const JsonAny& v, size_t limit) {
  if (v.kind != JsonAny::Kind::kText || CharacterCount(v.text) > limit) return std::nullopt;
  return v.text;
}
std::optional<int64_t> IntegerOf(const JsonAny& v, int64_t low, int64_t high) {
  std::optional<int64_t> n;
  if (v.kind == JsonAny::Kind::kText) {
    n = base::ParseRequestInteger(v.text);
  } else if (v.kind == JsonAny::Kind::kNumber && v.number == std::floor(v.number) &&
             std::fabs(v.number) < 1e15) {
    n = static_cast<int64_t>(v.number);
  }
  if (!n || *n < low || *n > high) return std::nullopt;
  return n;
}
// A figure: finite, from `low` (or above it, when `above`) up to the figure limit.
std::optional<double> FigureOf(const JsonAny& v, double low, bool above) {
  std::optional<double> x;
  if (v.kind == JsonAny::Kind::kText) x = base::ParseRequestReal(v.text);
  if (v.kind == JsonAny::Kind::kNumber) x = v.number;
  if (!x || !std::isfinite(*x) || *x > kFigureLimit || *x < low || (above && *x == low)) {
    return std::nullopt;
  }
  return x;
}

std::string_view Trimmed(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\v\f\r";
  const size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// The reminder a creation or replacement body describes, or the 400 message that refuses
// it (checked in this order: decoding, title, vehicle id, then each member, then the due
// date or reading that one of which it needs).
std::variant<model::Reminder, std::string> ReadReminderBody(std::string_view body) {
  std::optional<reminderReq> req = DecodeReminder(body);
  if (!req) return "invalid JSON body";
  model::Reminder r;

  if (Unset(req->Title)) return "title is required";
  std::optional<std::string> title = TextOf(req->Title, kShortTextLimit);
  if (!title) return "invalid title";
  r.Title = std::string(Trimmed(*title));
  if (r.Title.empty()) return "title is required";

  if (Unset(req->VehicleID)) return "vehicle_id is required";
  // Any integer; one that names no vehicle is the 404 of the store's look-up.
  std::optional<int64_t> vehicle_id = IntegerOf(req->VehicleID, std::numeric_limits<int64_t>::min(),
                                                std::numeric_limits<int64_t>::max());
  if (!vehicle_id) return "invalid vehicle_id";
  r.VehicleID = *vehicle_id;

  if (!Unset(req->LogType)) {
    std::optional<std::string> log_type = TextOf(req->LogType, kShortTextLimit);
    if (!log_type) return "invalid log_type";
    r.LogType = *log_type;
  }
  if (!Unset(req->DueDate)) {
    std::optional<std::string> due = TextOf(req->DueDate, kShortTextLimit);
    if (!due || !model::ParseDateText(*due)) return "invalid due_date";
    r.DueDate = *due;
  }
  if (!Unset(req->DueOdometer)) {
    r.DueOdometer = FigureOf(req->DueOdometer, 0, false);
    if (!r.DueOdometer) return "invalid due_odometer";
  }
  if (!Unset(req->RepeatMonths)) {
    r.RepeatMonths = IntegerOf(req->RepeatMonths, 1, 120);
    if (!r.RepeatMonths) return "invalid repeat_months";
  }
  if (!Unset(req->RepeatKm)) {
    r.RepeatKm = FigureOf(req->RepeatKm, 0, true);
    if (!r.RepeatKm) return "invalid repeat_km";
  }
  if (!Unset(req->Note)) {
    std::optional<std::string> note = TextOf(req->Note, kLongTextLimit);
    if (!note) return "invalid note";
    r.Note = *note;
  }
  if (!Unset(req->SoonDays)) {
    std::optional<int64_t> soon_days = IntegerOf(req->SoonDays, 0, 3650);
    if (!soon_days) return "invalid soon_days";
    r.SoonDays = *soon_days;
  }
  if (!Unset(req->SoonKm)) {
    std::optional<double> soon_km = FigureOf(req->SoonKm, 0, false);
    if (!soon_km) return "invalid soon_km";
    r.SoonKm = *soon_km;
  }
  if (!r.DueDate && !r.DueOdometer) return "due_date or due_odometer is required";
  return r;
}

// A reminder with its computed members, keys in byte order.
void AppendReminder(JsonText& j, const model::ReminderView& view) {
  const model::Reminder& r = view.reminder;
  const model::Assessment& a = view.assessment;
  std::optional<std::string> predicted;
  if (a.predicted) predicted = model::DateText(*a.predicted);
  middleware::JsonObject o = middleware::BeginObject(j);
  Put(o, "closed_at", r.ClosedAt);
  Put(o, "created_at", r.CreatedAt);
  Put(o, "current_odometer", view.current_odometer);
  Put(o, "due_date", r.DueDate);
  Put(o, "due_odometer", r.DueOdometer);
  Put(o, "id", r.ID);
  Put(o, "last_log_id", r.LastLogID);
  Put(o, "log_type", r.LogType);
  Put(o, "note", r.Note);
  Put(o, "pace_km_per_day", a.pace);
  Put(o, "predicted_date", predicted);
  Put(o, "repeat_km", r.RepeatKm);
  Put(o, "repeat_months", r.RepeatMonths);
  Put(o, "soon_days", r.SoonDays);
  Put(o, "soon_km", r.SoonKm);
  Put(o, "status", model::StatusName(a.status));
  Put(o, "title", r.Title);
  Put(o, "updated_at", r.UpdatedAt);
  Put(o, "vehicle_id", r.VehicleID);
  middleware::EndObject(o);
}

// Answers the reminder `id` as it is now with `status`, or its 404.
void WriteReminder(middleware::ResponseWriter& w, db::Pool& pool, int64_t id, int status) {
  auto found = model::GetReminder(pool, id, model::LocalToday());
  if (!found) {
    return WriteStoreFailure(w, "error getting reminder", found.error(), "failed to get reminder");
  }
  if (!found->has_value()) return middleware::WriteError(w, 404, "reminder not found");
  WriteData(w, status, [&](JsonText& j) { AppendReminder(j, **found); });
}

constexpr Refusal<model::ReminderOutcome> kReminderRefusals[] = {
    {model::ReminderOutcome::kNotFound, 404, "reminder not found"},
    {model::ReminderOutcome::kVehicleNotFound, 404, "vehicle not found"},
    {model::ReminderOutcome::kClosed, 409, "reminder is closed"},
};

// The statuses a listing asks for: "open" is every status but done; an unknown value
// filters nothing, like an unreadable filter elsewhere.
std::vector<model::ReminderStatus> ReadStatusFilter(const QueryParams& query) {
  const std::string_view asked = QueryValue(query, "status");
  if (asked == "open") {
    return {model::ReminderStatus::kOverdue, model::ReminderStatus::kSoon,
            model::ReminderStatus::kOk};
  }
  if (auto status = model::StatusFromName(asked)) return {*status};
  return {};
}

std::string Figure(double x) { return base::PlainDecimal(base::ShortestDigits(x)); }

std::string CompactDate(std::chrono::sys_days day) {
  std::string text = model::DateText(day);
  std::erase(text, '-');
  return text;
}

// The event of an open reminder on its due or predicted date.
CalendarEvent EventOf(const model::ReminderView& view) {
  const model::Reminder& r = view.reminder;
  const std::chrono::sys_days day = *view.assessment.predicted;
  CalendarEvent event;
  event.uid = "reminder-" + std::to_string(r.ID) + "@velumo";
  event.start = CompactDate(day);
  event.end = CompactDate(day + std::chrono::days{1});
  event.summary = r.Title + " \u2013 " + view.vehicle_name;
  std::string& d = event.description;
  d = "Vehicle: " + view.vehicle_name;
  if (r.DueOdometer) d += "\ndue at " + Figure(*r.DueOdometer) + " km";
  if (r.DueDate) d += "\ndue on " + *r.DueDate;
  d += "\ncurrent reading: " + Figure(view.current_odometer) + " km";
  if (!r.Note.empty()) d += "\n" + r.Note;
  return event;
}

}  // namespace

void HandleListReminders(middleware::ResponseWriter& w, const middleware::Request& r,
                         db::Pool& pool, const middleware::PathParams& /*path*/,
                         ListingBudget& budget) {
  const QueryParams query = ParseQuery(r.raw_query);
  const Paging paging = ReadPaging(query);
  const model::ReminderFilters filters{.vehicle_id = QueryFilterInteger(query, "vehicle_id"),
                                       .statuses = ReadStatusFilter(query)};
  // Weighed by every reminder the filter can match: all of them are read to be assessed.
  std::optional<LargePagePlace> place;
  auto waited = WaitIfLargePage(place, {.limit = kEveryEntry}, budget,
                                [&] { return model::CountReminders(pool, filters.vehicle_id); });
  if (!waited) {
    return WriteStoreFailure(w, "error listing reminders", waited.error(),
                             "failed to list reminders");
  }
  auto page = model::GetReminders(pool, filters, paging.limit, paging.offset, model::LocalToday());
  if (!page) {
    return WriteStoreFailure(w, "error listing reminders", page.error(),
                             "failed to list reminders");
  }
  WriteData(w, 200, [&](JsonText& j) { AppendList(j, page->entries, AppendReminder); },
            {.total = page->total});
}

void HandleCreateReminder(middleware::ResponseWriter& w, const middleware::Request& r,
                          db::Pool& pool, const middleware::PathParams& /*path*/) {
  std::variant<model::Reminder, std::string> read = ReadReminderBody(r.body);
  if (auto* refusal = std::get_if<std::string>(&read)) {
    return middleware::WriteError(w, 400, *refusal);
  }
  model::Reminder& reminder = std::get<model::Reminder>(read);
  auto created = model::CreateReminder(pool, reminder);
  if (!created) {
    return WriteStoreFailure(w, "error creating reminder", created.error(),
                             "failed to create reminder");
  }
  if (WriteRefusal(w, *created, kReminderRefusals)) return;
  WriteReminder(w, pool, reminder.ID, 201);
}

void HandleGetReminder(middleware::ResponseWriter& w, const middleware::Request& /*r*/,
                       db::Pool& pool, const middleware::PathParams& path) {
  std::optional<int64_t> id = extractID(path);
  if (!id) return middleware::WriteError(w, 400, "invalid reminder ID");
  WriteReminder(w, pool, *id, 200);
}

void HandleUpdateReminder(middleware::ResponseWriter& w, const middleware::Request& r,
                          db::Pool& pool, const middleware::PathParams& path) {
  std::optional<int64_t> id = extractID(path);
  if (!id) return middleware::WriteError(w, 400, "invalid reminder ID");
  std::variant<model::Reminder, std::string> read = ReadReminderBody(r.body);
  if (auto* refusal = std::get_if<std::string>(&read)) {
    return middleware::WriteError(w, 400, *refusal);
  }
  auto updated = model::UpdateReminder(pool, *id, std::get<model::Reminder>(read));
  if (!updated) {
    return WriteStoreFailure(w, "error updating reminder", updated.error(),
                             "failed to update reminder");
  }
  if (WriteRefusal(w, *updated, kReminderRefusals)) return;
  WriteReminder(w, pool, *id, 200);
}

void HandleDeleteReminder(middleware::ResponseWriter& w, const middleware::Request& /*r*/,
                          db::Pool& pool, const middleware::PathParams& path) {
  std::optional<int64_t> id = extractID(path);
  if (!id) return middleware::WriteError(w, 400, "invalid reminder ID");
  auto removed = model::DeleteReminder(pool, *id);
  if (!removed) {
    return WriteStoreFailure(w, "error deleting reminder", removed.error(),
                             "failed to delete reminder");
  }
  if (WriteRefusal(w, *removed, kReminderRefusals)) return;
  WriteSuccess(w);
}

void HandleReminderDone(middleware::ResponseWriter& w, const middleware::Request& r, db::Pool& pool,
                        const middleware::PathParams& path) {
  std::optional<int64_t> id = extractID(path);
  if (!id) return middleware::WriteError(w, 400, "invalid reminder ID");
  std::optional<flexibleLog> req = DecodeFlexibleLog(r.body);
  if (!req) return middleware::WriteError(w, 400, "invalid JSON body");

  // The entry's kind and note default to the reminder's; its vehicle is always the
  // reminder's, taken again inside the change's transaction.
  auto found = model::GetReminder(pool, *id, model::LocalToday());
  if (!found) {
    return WriteStoreFailure(w, "error getting reminder", found.error(), "failed to get reminder");
  }
  if (!found->has_value()) return middleware::WriteError(w, 404, "reminder not found");
  const model::Reminder& reminder = (*found)->reminder;
  if (reminder.ClosedAt) return middleware::WriteError(w, 409, "reminder is closed");
  req->VehicleID = std::to_string(reminder.VehicleID);
  if (req->LogType.empty()) req->LogType = reminder.LogType;
  if (!req->Note || req->Note->empty()) req->Note = reminder.Title;

  std::variant<model::Log, std::string> read = ReadFlexibleLog(*req);
  if (auto* refusal = std::get_if<std::string>(&read)) {
    return middleware::WriteError(w, 400, *refusal);
  }
  model::Log& entry = std::get<model::Log>(read);
  auto done = model::MarkReminderDone(pool, *id, entry);
  if (!done) {
    return WriteStoreFailure(w, "error marking reminder done", done.error(),
                             "failed to mark reminder done");
  }
  if (WriteRefusal(w, *done, kReminderRefusals)) return;
  auto after = model::GetReminder(pool, *id, model::LocalToday());
  if (!after) {
    return WriteStoreFailure(w, "error getting reminder", after.error(), "failed to get reminder");
  }
  if (!after->has_value()) return middleware::WriteError(w, 404, "reminder not found");
  WriteData(w, 201, [&](JsonText& j) {
    middleware::JsonObject o = middleware::BeginObject(j);
    middleware::AppendKey(o, "log");
    AppendLog(j, entry);
    middleware::AppendKey(o, "reminder");
    AppendReminder(j, **after);
    middleware::EndObject(o);
  });
}

void HandleReminderCalendar(middleware::ResponseWriter& w, const middleware::Request& r,
                            db::Pool& pool, const middleware::PathParams& /*path*/) {
  const QueryParams query = ParseQuery(r.raw_query);
  const std::optional<int64_t> vehicle_id = QueryFilterInteger(query, "vehicle_id");
  if (vehicle_id) {
    auto vehicle = model::GetVehicleByID(pool, *vehicle_id);
    if (!vehicle) {
      return WriteStoreFailure(w, "error getting vehicle", vehicle.error(),
                               "failed to get vehicle");
    }
    if (!vehicle->has_value()) return middleware::WriteError(w, 404, "vehicle not found");
  }
  const model::ReminderFilters filters{
      .vehicle_id = vehicle_id,
      .statuses = {model::ReminderStatus::kOverdue, model::ReminderStatus::kSoon,
                   model::ReminderStatus::kOk}};
  auto page = model::GetReminders(pool, filters, std::numeric_limits<int64_t>::max(), 0,
                                  model::LocalToday());
  if (!page) {
    return WriteStoreFailure(w, "error listing reminders", page.error(),
                             "failed to list reminders");
  }
  std::vector<CalendarEvent> events;
  for (const model::ReminderView& view : page->entries) {
    if (view.assessment.predicted) events.push_back(EventOf(view));
  }
  const std::string feed =
      CalendarFeed(events, base::UtcTimeText(std::time(nullptr), "%Y%m%dT%H%M%SZ"));
  middleware::SetHeader(w.Header(), "Content-Type", "text/calendar; charset=utf-8");
  w.WriteHeader(200);
  middleware::WriteBody(w, feed);
}

}  // namespace handler
