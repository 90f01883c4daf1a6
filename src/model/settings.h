// The logbook's own settings, shared by every device: the currency its amounts are in and
// the units its figures are shown in unless a device chooses its own. A setting never
// chosen is absent, and each device keeps its own default for it.
#pragma once

#include <optional>
#include <string>

#include "base/result.h"
#include "db/store.h"

namespace model {

struct Settings {
  std::optional<std::string> Currency;     // three capital letters: "EUR", "USD"
  std::optional<std::string> Distance;     // "km", "mi"
  std::optional<std::string> Volume;       // "L", "usgal", "impgal"
  std::optional<std::string> Consumption;  // "l100", "kml", "mpgus", "mpguk"
  std::optional<std::string> Electric;     // "kwh100", "mikwh"
};

// A change of the settings: each member either stays (not mentioned), is set, or is
// cleared back to "never chosen".
struct SettingChange {
  bool mentioned = false;
  std::optional<std::string> value;  // absent: cleared
};
struct SettingsChange {
  SettingChange Currency, Distance, Volume, Consumption, Electric;
};

// The settings as stored; every member absent in a logbook where none was chosen (also in
// a file from before settings were kept).
base::Result<Settings> GetSettings(db::Pool& pool);
// The same, in `snapshot` (a backup's).
base::Result<Settings> GetSettings(db::ReadTransaction& snapshot);

// Whether any member was chosen.
bool AnySettingChosen(const Settings& settings);

// Applies `change` inside `tx` (a restore's), which commits or rolls back as a whole.
base::Result<void> ApplySettingsChange(db::Transaction& tx, const SettingsChange& change);

// Applies `change` in one transaction and gives the settings as they are then.
base::Result<Settings> ChangeSettings(db::Pool& pool, const SettingsChange& change);

}  // namespace model
