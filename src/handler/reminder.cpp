// GET/POST /api/reminders, GET/PUT/DELETE /api/reminders/:id, POST /api/reminders/:id/done,
// GET /api/reminders.ics
#include <chrono>
#include <ctime>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/time_text.h"
#include "handler/body_fields.h"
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

// The reminder a creation or replacement body describes, or the 400 message that refuses
// it (checked in table order, then the due date or reading that one of which it needs).
std::variant<model::Reminder, std::string> ReadReminderBody(std::string_view body) {
  model::Reminder r;
  // The table points into r, so ReadFields fills the reminder in place. repeat_km must be strictly
  // above 0, while due_odometer and soon_km may be 0: a repeat of 0 km would never move the due
  // reading on. repeat_months starts at 1 for the same reason.
  const Field fields[] = {
      {"title", Text{.limit = kShortTextLimit, .trim = true}, &r.Title, true},
      // Any integer; one that names no vehicle is the 404 of the store's look-up.
      {"vehicle_id",
       WholeNumber{std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()},
       &r.VehicleID, true},
      {"log_type", Text{.limit = kShortTextLimit}, &r.LogType},
      {"due_date", Date{}, &r.DueDate},
      {"due_odometer", Figure{.min = 0}, &r.DueOdometer},
      {"repeat_months", WholeNumber{1, 120}, &r.RepeatMonths},
      {"repeat_km", Figure{.min = 0, .above = true}, &r.RepeatKm},
      {"note", Text{.limit = kLongTextLimit}, &r.Note},
      {"soon_days", WholeNumber{0, 3650}, &r.SoonDays},
      {"soon_km", Figure{.min = 0}, &r.SoonKm},
  };
  // A value here means failure: ReadFields returns the refusal's text, or nothing when the body
  // could be read.
  if (std::optional<std::string> refusal = ReadFields(body, fields)) return *refusal;
  // Tests presence, not value: a due_odometer of 0 is enough. Both may be given.
  if (!r.DueDate && !r.DueOdometer) return "due_date or due_odometer is required";
  return r;
}

// A reminder with its computed members, keys in byte order.
void AppendReminder(JsonText& j, const model::ReminderView& view) {
  // The key order is kept by hand, so a new member has to be inserted at its sorted place
  // (repeat_km comes before repeat_months, as k sorts before m). Absent optionals are written as
  // null here, unlike in the log's and vehicle's forms, so each key appears in every reply.
  const model::Reminder& r = view.reminder;
  const model::Assessment& a = view.assessment;
  std::optional<std::string> predicted;
  // The assessment holds a date, not a text. It is converted only when there is one; otherwise
  // predicted stays empty and is written as null.
  if (a.predicted) predicted = model::DateText(*a.predicted);
  middleware::JsonObject o = middleware::BeginObject(j);
  PutOrNull(o, "closed_at", r.ClosedAt);
  Put(o, "created_at", r.CreatedAt);
  Put(o, "current_odometer", view.current_odometer);
  PutOrNull(o, "due_date", r.DueDate);
  PutOrNull(o, "due_odometer", r.DueOdometer);
  Put(o, "id", r.ID);
  PutOrNull(o, "last_log_id", r.LastLogID);
  Put(o, "log_type", r.LogType);
  Put(o, "note", r.Note);
  PutOrNull(o, "pace_km_per_day", a.pace);
  PutOrNull(o, "predicted_date", predicted);
  PutOrNull(o, "repeat_km", r.RepeatKm);
  PutOrNull(o, "repeat_months", r.RepeatMonths);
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
  // Reads the reminder from the store instead of taking the caller's record, because status, pace
  // and predicted date are computed from stored data and today's date. Creation, look-up and
  // replacement thus answer in the same form.
  auto found = model::GetReminder(pool, id, model::LocalToday());
  if (!found) {
    return WriteStoreFailure(w, "error getting reminder", found.error(), "failed to get reminder");
  }
  // After a creation or replacement this is reached when the reminder was deleted between that
  // change and this read.
  if (!found->has_value()) return middleware::WriteError(w, 404, "reminder not found");
  WriteData(w, status, [&](JsonText& j) { AppendReminder(j, **found); });
}

// Shared by creation, replacement, deletion and marking done. An outcome without a row counts as
// success. The vehicle's 404 is what a vehicle_id that is a valid integer but names no vehicle
// ends in.
constexpr Refusal<model::ReminderOutcome> kReminderRefusals[] = {
    {model::ReminderOutcome::kNotFound, 404, "reminder not found"},
    {model::ReminderOutcome::kVehicleNotFound, 404, "vehicle not found"},
    {model::ReminderOutcome::kClosed, 409, "reminder is closed"},
    {model::ReminderOutcome::kPastLastDate, 400, "the next due date would pass 9999-12-31"},
};

// The statuses a listing asks for: "open" is every status but done; an unknown value
// filters nothing, like an unreadable filter elsewhere.
std::vector<model::ReminderStatus> ReadStatusFilter(const QueryParams& query) {
  const std::string_view asked = QueryValue(query, "status");
  // "open" is a group of statuses and not one of them, so it is handled before the look-up by
  // name. HandleReminderCalendar lists the same three statuses; a new open status must be added in
  // both places.
  if (asked == "open") {
    return {model::ReminderStatus::kOverdue, model::ReminderStatus::kSoon,
            model::ReminderStatus::kOk};
  }
  if (auto status = model::StatusFromName(asked)) return {*status};
  // An empty list stands for every status, not for none.
  return {};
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
  // kEveryEntry is above kLargePage, so the count is always made, whatever page was asked for.
  // With 100 reminders matching, a request for 10 still weighs 100 x 42 KiB = 4200 KiB. Only the
  // vehicle narrows the count: a status is known only once the reminder has been read and
  // assessed.
  auto waited = WaitIfLargePage(place, {.limit = kEveryEntry}, budget,
                                [&] { return model::CountReminders(pool, filters.vehicle_id); });
  if (!waited) {
    return WriteStoreFailure(w, "error listing reminders", waited.error(),
                             "failed to list reminders");
  }
  // The page is cut here, by the client's limit and offset, not by the limit used for the weight.
  // As in HandleListLogs, place is declared first so that it outlives page.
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
  // ReadReminderBody sets no id. The reply below looks the reminder up by the ID that
  // CreateReminder leaves in this object, so it must be the same object that is passed to the
  // store.
  model::Reminder& reminder = std::get<model::Reminder>(read);
  auto created = model::CreateReminder(pool, reminder);
  if (!created) {
    return WriteStoreFailure(w, "error creating reminder", created.error(),
                             "failed to create reminder");
  }
  // Two kinds of failure: an error of the store was answered above, while a refused outcome, such
  // as an unknown vehicle, arrives as a successful result and is answered here.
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
  // The body is read into a fresh model::Reminder, without the stored one being looked at, so an
  // omitted member does not carry its stored value over. Clients have to send the whole reminder.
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
  // Unlike HandleDeleteLog, the reply does not carry the removed record.
  WriteSuccess(w);
}

// Records an entry for the reminder and marks it done in one call to the store. The body goes
// through the two steps of log_body.h with the reminder's values filled in between; afterwards the
// reminder is read again, and the reply holds both the entry and the reminder as it is then.
void HandleReminderDone(middleware::ResponseWriter& w, const middleware::Request& r, db::Pool& pool,
                        const middleware::PathParams& path) {
  std::optional<int64_t> id = extractID(path);
  if (!id) return middleware::WriteError(w, 400, "invalid reminder ID");
  // Decoded but not yet checked: ReadFlexibleLog refuses a body without vehicle_id or log_type,
  // and here both may be left to the reminder.
  std::optional<flexibleLog> req = DecodeFlexibleLog(r.body);
  if (!req) return middleware::WriteError(w, 400, "invalid JSON body");

  // The entry's kind and note default to the reminder's; its vehicle is always the
  // reminder's, taken again inside the change's transaction.
  auto found = model::GetReminder(pool, *id, model::LocalToday());
  if (!found) {
    return WriteStoreFailure(w, "error getting reminder", found.error(), "failed to get reminder");
  }
  if (!found->has_value()) return middleware::WriteError(w, 404, "reminder not found");
  // A reference into found, which must stay alive while the defaults are taken from it.
  const model::Reminder& reminder = (*found)->reminder;
  // An early answer that spares the checks below. A reminder closed after this read is still
  // caught, as MarkReminderDone reports kClosed and the table gives the same 409.
  if (reminder.ClosedAt) return middleware::WriteError(w, 409, "reminder is closed");
  // Replaces whatever vehicle_id the client sent. It is written as text because ReadFlexibleLog
  // parses texts.
  req->VehicleID = std::to_string(reminder.VehicleID);
  if (req->LogType.empty()) req->LogType = reminder.LogType;
  // The entry's note is taken from the reminder's title, not from its own note. A note sent as an
  // empty text counts as not sent.
  if (!req->Note || req->Note->empty()) req->Note = reminder.Title;

  std::variant<model::Log, std::string> read = ReadFlexibleLog(*req);
  if (auto* refusal = std::get_if<std::string>(&read)) {
    return middleware::WriteError(w, 400, *refusal);
  }
  // Not const, and used again in the reply: ReadFlexibleLog sets no id, so the "log" object shows
  // the one that MarkReminderDone leaves here.
  model::Log& entry = std::get<model::Log>(read);
  auto done = model::MarkReminderDone(pool, *id, entry);
  if (!done) {
    return WriteStoreFailure(w, "error marking reminder done", done.error(),
                             "failed to mark reminder done");
  }
  if (WriteRefusal(w, *done, kReminderRefusals)) return;
  // found was read before the change and would show the old state, so the reminder is fetched and
  // assessed anew.
  auto after = model::GetReminder(pool, *id, model::LocalToday());
  if (!after) {
    return WriteStoreFailure(w, "error getting reminder", after.error(), "failed to get reminder");
  }
  if (!after->has_value()) return middleware::WriteError(w, 404, "reminder not found");
  WriteData(w, 201, [&](JsonText& j) {
    middleware::JsonObject o = middleware::BeginObject(j);
    // j is the text that o writes to, so the object AppendLog opens right after the key becomes
    // that key's value. The reminder's object below works the same way.
    middleware::AppendKey(o, "log");
    AppendLog(j, entry);
    middleware::AppendKey(o, "reminder");
    AppendReminder(j, **after);
    middleware::EndObject(o);
  });
}

// Builds the calendar feed of the open reminders, for one vehicle or for all. It takes no share of
// the ListingBudget itself; BudgetedFeed is the wrapper that does so before calling a feed.
void HandleReminderCalendar(middleware::ResponseWriter& w, const middleware::Request& r,
                            db::Pool& pool, const middleware::PathParams& /*path*/) {
  const QueryParams query = ParseQuery(r.raw_query);
  const std::optional<int64_t> vehicle_id = QueryFilterInteger(query, "vehicle_id");
  // A vehicle that does not exist is a 404 here, whereas HandleListReminders uses the id purely as
  // a filter. Without a readable vehicle_id the feed covers every vehicle.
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
  // The largest limit and offset 0 ask for all matching reminders, as a feed has no pages.
  auto page = model::GetReminders(pool, filters, std::numeric_limits<int64_t>::max(), 0,
                                  model::LocalToday());
  if (!page) {
    return WriteStoreFailure(w, "error listing reminders", page.error(),
                             "failed to list reminders");
  }
  std::vector<CalendarEvent> events;
  for (const model::ReminderView& view : page->entries) {
    // An event needs a day to stand on. A reminder without a predicted date is left out of the
    // feed, though the listing still shows it with predicted_date null.
    if (view.assessment.predicted) events.push_back(ReminderEvent(view));
  }
  // The time of building, in UTC as the closing Z says: 14:05:07 ends up as T140507Z. It is taken
  // once, so the whole feed carries the same time.
  const std::string feed =
      CalendarFeed(events, base::UtcTimeText(std::time(nullptr), "%Y%m%dT%H%M%SZ"));
  // The feed is not JSON, so the reply is written by hand instead of through WriteData. The order
  // matters: the header first, then the status, then the body.
  middleware::SetHeader(w.Header(), "Content-Type", "text/calendar; charset=utf-8");
  w.WriteHeader(200);
  middleware::WriteBody(w, feed);
}

}  // namespace handler
