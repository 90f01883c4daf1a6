/*
 * Reads the fuel catalogue into a vector, one record per row, with the order left to the query.
 */
#include "model/fuel.h"

#include "db/values.h"

namespace model {
namespace {
constexpr std::string_view kSelectFuels = "SELECT id, name, unit FROM fuels ORDER BY id";
}  // namespace

base::Result<std::vector<Fuel>> GetFuels(db::Pool& pool) {
  std::vector<Fuel> fuels;
  db::RowScanner rows;
  auto read = db::Query(pool, kSelectFuels, {}, [&](const db::Row& row) -> base::Result<void> {
    Fuel fuel;
    if (auto scanned = rows.Scan(row, fuel.ID, fuel.Name, fuel.Unit); !scanned) return scanned;
    fuels.push_back(std::move(fuel));
    return base::Ok();
  });
  // A failure drops the fuels gathered so far: callers get the whole list or an error.
  if (!read) return std::move(read).error();
  return fuels;
}

}  // namespace model
