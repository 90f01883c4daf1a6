// The steps every listing shares: a WHERE clause built from fixed condition texts, with
// every value from a client bound and never written into the SQL, and one page of the
// rows under it with their count.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "db/store.h"
#include "db/values.h"

namespace model {

struct WhereClause {
  std::string sql;  // empty, or "WHERE " and the conditions joined by " AND "
  std::vector<db::Value> args;
};

// Appends `condition`, which holds one "?", and the value bound to it.
void AddCondition(WhereClause& where, std::string_view condition, db::Value value);

// A period of entry times, both ends included; an absent end leaves that side open. The
// ends compare with the stored times as texts.
struct Period {
  std::optional<std::string> from{};
  std::optional<std::string> to{};
};

// Appends " AND l.datetime >= ?" and " AND l.datetime <= ?" (the entries as "l") for the
// ends `period` has, and binds them in `args`.
void AppendPeriodBounds(const Period& period, std::string& sql, std::vector<db::Value>& args);

// The statements of a listing; its WHERE clause goes after `count` and between `select`
// and `order`.
struct ListingSql {
  std::string_view count;   // "SELECT COUNT(*) FROM ... "
  std::string_view select;  // "SELECT ... FROM ... "
  std::string_view order;   // " ORDER BY ... LIMIT ? OFFSET ?"
};

// Reads one row of a page with the page's scanner.
using PageRowReader = std::function<base::Result<void>(db::RowScanner& rows, const db::Row& row)>;

// Counts the rows under `where` with the listing's count statement, on its own (outside
// any snapshot): how large a page would be before it is read.
base::Result<int64_t> CountRows(db::Pool& pool, const ListingSql& sql, const WhereClause& where);

// Counts the rows under `where`, then reads the page of them at `offset` (at most `limit`
// rows) with `read_row`, both in `snapshot`. Gives the count.
base::Result<int64_t> ReadPage(db::ReadTransaction& snapshot, const ListingSql& sql,
                               const WhereClause& where, int64_t limit, int64_t offset,
                               const PageRowReader& read_row);

}  // namespace model
