/*
 * Keeps the settings as rows of name and value, where a setting never chosen has no row.
 * EachMember ties the stored names to the struct members, and reading, testing and changing all
 * walk it, so a new setting needs its line there as well as its members in both structs.
 * ReadSettings holds the row handling that both GetSettings share.
 */
#include "model/settings.h"

#include <array>
#include <string_view>
#include <utility>

#include "db/values.h"

namespace model {
namespace {

// One row per chosen setting, by name; see the schema step "logbook settings".
constexpr std::string_view kSelectSettings = "SELECT name, value FROM logbook_settings";
// Setting a name again replaces its value, so a name keeps to one row.
constexpr std::string_view kSetSetting =
    "INSERT INTO logbook_settings (name, value) VALUES (?, ?) "
    "ON CONFLICT(name) DO UPDATE SET value = excluded.value";
constexpr std::string_view kClearSetting = "DELETE FROM logbook_settings WHERE name = ?";

// The members of both structs by their stored names, in one place.
template <class S, class Fn>
void EachMember(S& s, Fn fn) {
  // These names are the keys of stored rows: changing one would leave values saved under the old
  // name unread.
  fn("currency", s.Currency);
  fn("distance", s.Distance);
  fn("volume", s.Volume);
  fn("consumption", s.Consumption);
  fn("electric", s.Electric);
}

// The settings from the rows `query` gives for kSelectSettings.
template <class QueryFn>
base::Result<Settings> ReadSettings(QueryFn query) {
  Settings settings;
  db::RowScanner rows;
  auto read = query([&](const db::Row& row) -> base::Result<void> {
    std::string name;
    std::string value;
    if (auto scanned = rows.Scan(row, name, value); !scanned) return scanned;
    // A name this build does not know (written by a newer one) is left alone.
    EachMember(settings, [&](std::string_view key, std::optional<std::string>& member) {
      if (key == name) member = value;
    });
    return base::Ok();
  });
  if (!read) return std::move(read).error();
  return settings;
}

}  // namespace

base::Result<Settings> GetSettings(db::Pool& pool) {
  return ReadSettings(
      [&](const db::RowReader& reader) { return db::Query(pool, kSelectSettings, {}, reader); });
}

base::Result<Settings> GetSettings(db::ReadTransaction& snapshot) {
  return ReadSettings(
      [&](const db::RowReader& reader) { return snapshot.Query(kSelectSettings, {}, reader); });
}

bool AnySettingChosen(const Settings& settings) {
  bool any = false;
  EachMember(settings, [&](std::string_view /*key*/, const std::optional<std::string>& member) {
    any = any || member.has_value();
  });
  return any;
}

base::Result<void> ApplySettingsChange(db::Transaction& tx, const SettingsChange& change) {
  base::Result<void> applied = base::Ok();
  EachMember(change, [&](std::string_view key, const SettingChange& member) {
    // EachMember cannot stop early, so the first error is kept in `applied` and the members after
    // it are skipped.
    if (!applied || !member.mentioned) return;
    if (member.value) {
      const std::array<db::Value, 2> args{std::string(key), *member.value};
      if (auto set = tx.Exec(kSetSetting, args); !set) applied = std::move(set).error();
    } else {
      // Clearing deletes the row, and GetSettings then leaves the member absent. Clearing a
      // setting never chosen matches no row, which SQL accepts.
      const std::array<db::Value, 1> args{std::string(key)};
      if (auto cleared = tx.Exec(kClearSetting, args); !cleared)
        applied = std::move(cleared).error();
    }
  });
  return applied;
}

base::Result<Settings> ChangeSettings(db::Pool& pool, const SettingsChange& change) {
  auto tx = db::Transaction::Begin(pool);
  if (!tx) return std::move(tx).error();
  if (auto applied = ApplySettingsChange(*tx, change); !applied) return std::move(applied).error();
  if (auto committed = tx->Commit(); !committed) return std::move(committed).error();
  // Read back after the commit, so an error from here does not mean that the change was undone.
  return GetSettings(pool);
}

}  // namespace model
