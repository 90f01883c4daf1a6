// POST /api/logs, GET /api/logs, GET/PUT/DELETE /api/logs/:id
#include <optional>
#include <variant>

#include "handler/handlers.h"
#include "handler/json_body.h"
#include "handler/json_records.h"
#include "handler/log_body.h"
#include "handler/reply.h"
#include "handler/request_rules.h"
#include "middleware/chain.h"
#include "model/log.h"

namespace handler {
namespace {

using middleware::JsonText;

// The listing's filters from the query: empty values and unreadable integers filter
// nothing.
model::LogFilters ReadLogFilters(const QueryParams& query) {
  // The same filters go to CountLogs and GetLogs, so the weight taken from the budget matches the
  // page that is read.
  return {
      .vehicle_id = QueryFilterInteger(query, "vehicle_id"),
      .log_type = QueryText(query, "log_type"),
      .date_from = QueryText(query, "date_from"),
      .date_to = QueryText(query, "date_to"),
  };
}

// An outcome without a row here is no refusal, and WriteLogChange goes on to write the entry. The
// 412 belongs to the If-Match condition that update and delete hand to the store.
constexpr Refusal<model::ChangeOutcome> kLogRefusals[] = {
    {model::ChangeOutcome::kNotFound, 404, "log not found"},
    {model::ChangeOutcome::kConflict, 412, "log changed"},
};

// The reply to a change of an entry: the entry (with its tag while it is stored), or the
// refusal.
void WriteLogChange(middleware::ResponseWriter& w, const model::Change<model::LogWithVehicle>& c,
                    bool stored = true) {
  if (WriteRefusal(w, c.outcome, kLogRefusals)) return;
  // Headers have to be set before WriteData sends the status and the body.
  if (stored) middleware::SetHeader(w.Header(), "ETag", ETagText(c.record.version));
  WriteData(w, 200, [&](JsonText& j) { AppendLogWithVehicle(j, c.record.record); });
}

}  // namespace

void HandleCreateLog(middleware::ResponseWriter& w, const middleware::Request& r, db::Pool& pool,
                     const middleware::PathParams& /*path*/) {
  std::variant<model::Log, std::string> read = ReadLogBody(r.body);
  if (auto* refusal = std::get_if<std::string>(&read)) {
    return middleware::WriteError(w, 400, *refusal);
  }
  // ReadLogBody sets neither an id nor a creation time, so the reply below relies on what
  // CreateLog leaves in this entry.
  model::Log& l = std::get<model::Log>(read);
  if (auto created = model::CreateLog(pool, l); !created) {
    return WriteStoreFailure(w, "error creating log", created.error(), "failed to create log");
  }
  // The plain form: vehicle_name, fuel and consumption appear only in the replies written with
  // AppendLogWithVehicle.
  WriteData(w, 201, [&](JsonText& j) { AppendLog(j, l); });
}

void HandleListLogs(middleware::ResponseWriter& w, const middleware::Request& r, db::Pool& pool,
                    const middleware::PathParams& /*path*/, ListingBudget& budget) {
  const QueryParams query = ParseQuery(r.raw_query);
  const Paging paging = ReadPaging(query);
  const model::LogFilters filters = ReadLogFilters(query);
  // sort=datetime lists by entry time; any other value is ignored like an unknown parameter.
  const model::LogOrder order = QueryValue(query, "sort") == "datetime"
                                    ? model::LogOrder::kByTime
                                    : model::LogOrder::kCreation;
  // Declared before page, so it is destroyed after it: the share goes back only once the entries'
  // memory is released. Swapping the two would free the share while the page still exists.
  std::optional<LargePagePlace> place;
  // With limit=100000, offset=1500 and 2000 matching entries, the page weighs min(100000, 2000 -
  // 1500) = 500 entries of 42 KiB, that is 21000 KiB. A limit of 500 or less skips the count.
  auto waited =
      WaitIfLargePage(place, paging, budget, [&] { return model::CountLogs(pool, filters); });
  if (!waited) {
    return WriteStoreFailure(w, "error listing logs", waited.error(), "failed to list logs");
  }
  auto page = model::GetLogs(pool, filters, paging.limit, paging.offset, order);
  if (!page) return WriteStoreFailure(w, "error listing logs", page.error(), "failed to list logs");
  // cost_summary points into page, which must therefore live until WriteData returns.
  WriteData(w, 200, [&](JsonText& j) { AppendList(j, page->entries, AppendLogWithVehicle); },
            {.cost_summary = &page->summary, .total = page->total});
}

void HandleGetLog(middleware::ResponseWriter& w, const middleware::Request& /*r*/, db::Pool& pool,
                  const middleware::PathParams& path) {
  std::optional<int64_t> id = extractID(path);
  if (!id) return middleware::WriteError(w, 400, "invalid log ID");
  // Two levels of result: the outer one fails when the store does (WriteStoreFailure), the inner
  // optional is empty when no entry has this id (404).
  auto found = model::GetLogByID(pool, *id);
  if (!found) return WriteStoreFailure(w, "error getting log", found.error(), "failed to get log");
  if (!found->has_value()) return middleware::WriteError(w, 404, "log not found");
  // Only the record is given, so the outcome keeps its default. That default must stay one without
  // a row in kLogRefusals, or every read would be answered as a refusal.
  WriteLogChange(w, {.record = std::move(**found)});
}

void HandleUpdateLog(middleware::ResponseWriter& w, const middleware::Request& r, db::Pool& pool,
                     const middleware::PathParams& path) {
  std::optional<int64_t> id = extractID(path);
  if (!id) return middleware::WriteError(w, 400, "invalid log ID");
  std::variant<model::Log, std::string> read = ReadLogBody(r.body);
  if (auto* refusal = std::get_if<std::string>(&read)) {
    return middleware::WriteError(w, 400, *refusal);
  }
  // The entry to change is named by the path alone, since the body's reader sets no id. The body
  // is checked first, so a bad one gets its 400 even when no such entry exists.
  auto changed = model::UpdateLog(pool, *id, std::get<model::Log>(read), ReadIfMatch(r));
  if (!changed) {
    return WriteStoreFailure(w, "error updating log", changed.error(), "failed to update log");
  }
  WriteLogChange(w, *changed);
}

void HandleDeleteLog(middleware::ResponseWriter& w, const middleware::Request& r, db::Pool& pool,
                     const middleware::PathParams& path) {
  std::optional<int64_t> id = extractID(path);
  if (!id) return middleware::WriteError(w, 400, "invalid log ID");
  auto removed = model::DeleteLog(pool, *id, ReadIfMatch(r));
  if (!removed) {
    return WriteStoreFailure(w, "error deleting log", removed.error(), "failed to delete log");
  }
  // The reply still shows the entry that was removed, but without an ETag, as there is no stored
  // version left for a later If-Match to name.
  WriteLogChange(w, *removed, /*stored=*/false);
}

}  // namespace handler
