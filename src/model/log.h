// Log entries: creation with the odometer raise, listing with count and cost summary.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "db/store.h"
#include "model/change.h"
#include "model/records.h"

namespace model {

// Stores the entry in one transaction: fuel unit lookup ("get fuel unit: %w"), insert
// ("insert log: %w"), odometer read ("get current odometer: %w"), raise of the vehicle's
// reading when the entry's is higher ("update odometer: %w"), commit. An entry whose
// markers differ from the defaults also gets its row in log_marks ("insert log marks: %w"). Any
// failure rolls back, so nothing of the entry is stored. Sets `l.ID`, and `l.Unit` to the fuel's
// unit when a fuel id is given.
base::Result<void> CreateLog(db::Pool& pool, Log& l);

// The steps of CreateLog inside `tx`, without the commit, for changes that record an entry
// together with something else (a reminder marked done). The failures are CreateLog's; the
// caller's transaction rolls back on any of them.
base::Result<void> InsertLog(db::Transaction& tx, Log& l);

struct LogPage {
  std::vector<LogWithVehicle> entries;  // newest first, with consumption texts
  int64_t total = 0;                    // all matching entries
  CostSummary summary;                  // over all matching entries
};

// The filters of a log listing; an absent one filters nothing.
struct LogFilters {
  std::optional<int64_t> vehicle_id{};
  std::optional<std::string> log_type{};
  std::optional<std::string> date_from{};  // entries whose datetime text sorts at or after it
  std::optional<std::string> date_to{};    // entries whose datetime text sorts at or before it
};

// The number of entries that pass every filter.
base::Result<int64_t> CountLogs(db::Pool& pool, const LogFilters& filters);

// The order of a log listing's pages.
enum class LogOrder {
  kCreation,  // newest id first
  kByTime,    // latest datetime text first, then the higher reading, then the newer id
};

// The page of entries that pass every filter, with their count and cost summary.
base::Result<LogPage> GetLogs(db::Pool& pool, const LogFilters& filters, int64_t limit,
                              int64_t offset, LogOrder order = LogOrder::kCreation);

// The entry `id` as the listing shows it (without a consumption text, which needs the
// entries around it), with its version; std::nullopt when there is none.
base::Result<std::optional<Versioned<LogWithVehicle>>> GetLogByID(db::Pool& pool, int64_t id);

// Replaces the entry `id` with `l` (keeping its id and created_at) when it exists and its
// version meets `condition`, in one transaction: the check, the fuel unit lookup ("get fuel
// unit: %w", as in CreateLog), the update ("update log: %w") and the new readings of the
// vehicles it leaves and joins. Any failure rolls back. Sets `l.ID`, and `l.Unit` as
// CreateLog does.
base::Result<Change<LogWithVehicle>> UpdateLog(db::Pool& pool, int64_t id, Log& l,
                                               const std::optional<Condition>& condition);

// Removes the entry `id` when it exists and its version meets `condition`, in one
// transaction with the new reading of its vehicle ("delete log: %w"). The change holds
// the entry as it was.
base::Result<Change<LogWithVehicle>> DeleteLog(db::Pool& pool, int64_t id,
                                               const std::optional<Condition>& condition);

}  // namespace model
