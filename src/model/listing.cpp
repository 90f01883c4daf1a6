/*
 * Grows SQL text and its argument list in step, so that the n-th "?" meets the n-th value, and
 * puts the same clause and values behind both the count and the page.
 */
#include "model/listing.h"

#include <utility>

namespace model {

void AddCondition(WhereClause& where, std::string_view condition, db::Value value) {
  where.sql += where.sql.empty() ? "WHERE " : " AND ";
  where.sql += condition;
  where.args.push_back(std::move(value));
}

// Both pieces open with " AND", so `sql` must already hold a condition; the start is bound before
// the end.
void AppendPeriodBounds(const Period& period, std::string& sql, std::vector<db::Value>& args) {
  if (period.from) {
    sql += " AND l.datetime >= ?";
    args.emplace_back(*period.from);
  }
  if (period.to) {
    sql += " AND l.datetime <= ?";
    args.emplace_back(*period.to);
  }
}

base::Result<int64_t> CountRows(db::Pool& pool, const ListingSql& sql, const WhereClause& where) {
  int64_t total = 0;
  auto counted = db::QueryRow(pool, std::string(sql.count) + where.sql, where.args,
                              [&](const db::Row& row) { return db::Scan(row, total); });
  if (!counted) return std::move(counted).error();
  return total;
}

base::Result<int64_t> ReadPage(db::ReadTransaction& snapshot, const ListingSql& sql,
                               const WhereClause& where, int64_t limit, int64_t offset,
                               const PageRowReader& read_row) {
  int64_t total = 0;
  auto counted = snapshot.QueryRow(std::string(sql.count) + where.sql, where.args,
                                   [&](const db::Row& row) { return db::Scan(row, total); });
  if (!counted) return std::move(counted).error();

  // Limit and offset go last, in that order, to match the "LIMIT ? OFFSET ?" closing `order`: a
  // clause with one value v binds v, limit, offset.
  std::vector<db::Value> args = where.args;
  args.emplace_back(limit);
  args.emplace_back(offset);
  db::RowScanner rows;
  auto read = snapshot.Query(std::string(sql.select) + where.sql + std::string(sql.order), args,
                             [&](const db::Row& row) { return read_row(rows, row); });
  if (!read) return std::move(read).error();
  // An offset past the last row still gives the full count, with no row read.
  return total;
}

}  // namespace model
