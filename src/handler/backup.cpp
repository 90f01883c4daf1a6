// GET /api/backup, POST /api/backup
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <ctime>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "base/file_io.h"
#include "base/time_text.h"
#include "handler/document_reader.h"
#include "handler/handlers.h"
#include "handler/json_body.h"
#include "handler/reply.h"
#include "handler/request_rules.h"
#include "handler/settings.h"
#include "middleware/chain.h"
#include "model/backup.h"
#include "model/reminder.h"
#include "model/settings.h"

namespace handler {
namespace {

using middleware::JsonText;

constexpr std::string_view kFormat = "velumo-backup";
constexpr std::string_view kVersion = "1";

// Writes a stored value; NULL columns are left out by the caller.
void AppendStored(JsonText& json, const db::Value& value) {
  if (const auto* integer = std::get_if<int64_t>(&value)) {
    middleware::AppendInt(json, *integer);
  } else if (const auto* real = std::get_if<double>(&value)) {
    middleware::AppendReal(json, *real);
  } else if (const auto* text = std::get_if<std::string>(&value)) {
    middleware::AppendString(json, *text);
  } else {
    middleware::AppendNull(json);
  }
}

// "<name>":[{row},...] with every row read from the snapshot as it is written, so that
// only a piece of the document is held at a time. A read failure ends the document as
// one that cannot be written.
void AppendTable(middleware::JsonObject& document, db::ReadTransaction& snapshot,
                 const model::BackupTable& table) {
  JsonText& json = document.json;
  middleware::AppendKey(document, table.name);
  json.out.push_back('[');
  bool first = true;
  auto read = model::ReadBackupRows(snapshot, table, [&](const model::BackupRow& row) {
    if (!first) json.out.push_back(',');
    first = false;
    middleware::JsonObject o = middleware::BeginObject(json);
    for (size_t i = 0; i < row.size(); ++i) {
      if (std::holds_alternative<std::nullptr_t>(row[i])) continue;
      middleware::AppendKey(o, table.columns[i].name);
      AppendStored(json, row[i]);
    }
    middleware::EndObject(o);
    middleware::FlushIfFull(json, middleware::kBodyPiece);
  });
  json.out.push_back(']');
  if (!read && !json.error)
    json.error = "backup " + std::string(table.name) + ": " + read.error().message;
}

using model::BackupColumn;
using model::BackupKind;
using model::BackupRow;
using model::BackupTable;

// A step of a restore: a store failure (500), a refusal with its 400 message, or neither.
using Outcome = base::Result<std::optional<std::string>>;
Outcome GoOn() { return std::optional<std::string>(); }
Outcome Refuse(std::string message) { return std::optional<std::string>(std::move(message)); }

// A JSON number as the store takes it: a whole literal within the 64-bit range as an
// integer, anything else as a real; std::nullopt when it is not finite.
std::optional<db::Value> NumberValue(const std::string& literal) {
  if (literal.find_first_of(".eE") == std::string::npos) {
    int64_t integer = 0;
    auto [end, ec] = std::from_chars(literal.data(), literal.data() + literal.size(), integer);
    if (ec == std::errc() && end == literal.data() + literal.size()) return integer;
  }
  const double real = std::strtod(literal.c_str(), nullptr);
  if (!std::isfinite(real)) return std::nullopt;
  return real;
}

using ColumnValue = std::variant<db::Value, std::string>;  // the value, or its fault

ColumnValue TextColumn(const JsonValue& member, const BackupColumn& column) {
  if (member.kind != JsonValue::Kind::kText) return std::string("not a text");
  if (column.required && member.text.empty()) return std::string("required");
  const size_t limit = column.kind == BackupKind::kLongText ? kLongTextLimit : kShortTextLimit;
  if (CharacterCount(member.text) > limit) return std::string("too long");
  if (column.kind == BackupKind::kDay && !model::ParseDateText(member.text)) {
    return std::string("not a date");
  }
  return db::Value(member.text);
}

// Whether a number lies outside the column's bounds.
bool OutsideBounds(double value, const BackupColumn& column) {
  return value < column.low || value > column.high;
}
// A whole number compared as one: not every 64-bit integer is exact as a double.
bool OutsideBounds(int64_t value, const BackupColumn& column) {
  constexpr double kWholeRange = 9.2e18;  // a bound beyond it holds every value
  if (column.low > -kWholeRange && value < static_cast<int64_t>(column.low)) return true;
  if (column.high < kWholeRange && value > static_cast<int64_t>(column.high)) return true;
  return OutsideBounds(static_cast<double>(value), column);
}

ColumnValue NumberColumn(const JsonValue& member, const BackupColumn& column) {
  if (member.kind != JsonValue::Kind::kNumber) return std::string("not a number");
  std::optional<db::Value> number = NumberValue(member.text);
  if (!number) return std::string("not a finite number");
  const bool whole = std::holds_alternative<int64_t>(*number);
  if ((column.kind == BackupKind::kInteger || column.kind == BackupKind::kMarker) && !whole) {
    return std::string("not a whole number");
  }
  const double figure =
      whole ? static_cast<double>(std::get<int64_t>(*number)) : std::get<double>(*number);
  if (column.kind == BackupKind::kFigure && std::fabs(figure) > kFigureLimit) {
    return std::string("beyond the limit");
  }
  if (whole ? OutsideBounds(std::get<int64_t>(*number), column) : OutsideBounds(figure, column)) {
    return std::string("out of range");
  }
  return *number;
}

// The stored value of one member (null when the document has none), or what is wrong
// with it.
ColumnValue ReadColumn(const JsonValue& member, const BackupColumn& column) {
  using JKind = JsonValue::Kind;
  if (member.kind == JKind::kNull) {
    if (column.required) return std::string("required");
    return db::Value(nullptr);
  }
  switch (column.kind) {
    case BackupKind::kText:
    case BackupKind::kLongText:
    case BackupKind::kDay:
      return TextColumn(member, column);
    case BackupKind::kStamp:
      if (member.kind == JKind::kText) return TextColumn(member, column);
      if (member.kind == JKind::kNumber) return NumberColumn(member, column);
      return std::string("not a text or number");
    case BackupKind::kMarker:
      // Earlier releases of the app wrote the markers as booleans.
      if (member.kind == JKind::kBool) return db::Value(int64_t{member.boolean ? 1 : 0});
      if (member.kind == JKind::kNumber) return NumberColumn(member, column);
      return std::string("not a boolean or number");
    default:
      return NumberColumn(member, column);
  }
}

// The ids stored so far, by table name: what the references of later tables may name.
using StoredIds = std::unordered_map<std::string_view, std::unordered_set<int64_t>>;

// The row of one record, checked member by member in the table's order (a reference
// against `stored`); the message names the first fault and where it is
// ("logs[3].odometer: not a number").
std::variant<BackupRow, std::string> CheckRecord(std::span<const JsonValue> members,
                                                 const BackupTable& table, const StoredIds& stored,
                                                 const std::string& where) {
  BackupRow row;
  row.reserve(table.columns.size());
  for (size_t c = 0; c < table.columns.size(); ++c) {
    const BackupColumn& column = table.columns[c];
    ColumnValue value = ReadColumn(members[c], column);
    if (auto* fault = std::get_if<std::string>(&value)) {
      return where + "." + std::string(column.name) + ": " + *fault;
    }
    row.push_back(std::get<db::Value>(std::move(value)));
    const auto* id = std::get_if<int64_t>(&row.back());
    if (!column.refers_to.empty() && id != nullptr) {
      const auto ids = stored.find(column.refers_to);
      if (ids == stored.end() || !ids->second.contains(*id)) {
        // "fuels" names a fuel, "vehicles" a vehicle.
        const std::string_view what = column.refers_to.substr(0, column.refers_to.size() - 1);
        return where + "." + std::string(column.name) + ": names no " + std::string(what);
      }
    }
  }
  return row;
}

// Reads the records of the list of table `table` that starts at byte `at` of `body`, one at
// a time, and hands each checked row to `row` with its place ("logs[3]").
Outcome WalkRecords(std::string_view body, size_t at, const BackupTable& table,
                    const StoredIds& stored,
                    const std::function<Outcome(const BackupRow&, const std::string&)>& row) {
  const std::string name(table.name);
  DocumentReader reader(body, at);
  if (reader.Peek() != '[') return Refuse(name + ": not a list");
  std::vector<JsonValue> members(table.columns.size());
  Outcome outcome = GoOn();
  const bool walked = reader.ForEachItem(1, [&](size_t index) {
    const std::string where = name + "[" + std::to_string(index) + "]";
    if (reader.Peek() != '{') {
      outcome = Refuse(where + ": not an object");
      return false;
    }
    std::fill(members.begin(), members.end(), JsonValue{});
    const bool read = reader.ForEachMember(2, [&](const std::string& key) {
      for (size_t c = 0; c < table.columns.size(); ++c) {
        if (table.columns[c].name != key) continue;
        std::optional<JsonValue> value = reader.ReadShallow(3);
        if (value) members[c] = std::move(*value);
        return value.has_value();
      }
      return reader.Skip(3);
    });
    if (!read) return false;
    std::variant<BackupRow, std::string> checked = CheckRecord(members, table, stored, where);
    if (auto* fault = std::get_if<std::string>(&checked)) {
      outcome = Refuse(*fault);
      return false;
    }
    outcome = row(std::get<BackupRow>(checked), where);
    return outcome.ok() && !outcome->has_value();
  });
  if (!walked && reader.Malformed()) return Refuse("invalid JSON body");
  return outcome;
}

// Where each table's list starts in a document, by the order of model::kBackupTables, and
// where its settings start (a document from before them has none).
struct Outline {
  std::array<std::optional<size_t>, std::size(model::kBackupTables)> tables;
  std::optional<size_t> settings;
};

// Checks the whole document's syntax in one pass that keeps no tree, and its format and
// version as soon as they are read, so that another program's file or another version is
// refused at once; notes where the tables' lists start (a later duplicate member counts).
std::variant<Outline, std::string> OutlineDocument(std::string_view body) {
  DocumentReader reader(body);
  if (reader.Peek() != '{') {
    return std::string(reader.Skip(0) ? "backup: not a JSON object" : "invalid JSON body");
  }
  Outline outline;
  bool format = false;
  bool version = false;
  std::optional<std::string> refusal;
  const bool walked = reader.ForEachMember(0, [&](const std::string& key) {
    if (key == "format" || key == "version") {
      std::optional<JsonValue> value = reader.ReadShallow(1);
      if (!value) return false;
      if (key == "format") {
        format = value->kind == JsonValue::Kind::kText && value->text == kFormat;
        if (!format) refusal = "format: not a Velumo backup";
      } else {
        version = value->kind == JsonValue::Kind::kNumber && value->text == kVersion;
        if (!version) refusal = "version: unknown version";
      }
      return !refusal;
    }
    for (size_t t = 0; t < outline.tables.size(); ++t) {
      if (key == model::kBackupTables[t]->name) outline.tables[t] = reader.Position();
    }
    if (key == "settings") outline.settings = reader.Position();
    return reader.Skip(1);
  });
  if (refusal) return *refusal;
  if (!walked) return std::string("invalid JSON body");
  if (!format) return std::string("format: not a Velumo backup");
  if (!version) return std::string("version: unknown version");
  return outline;
}

// The rows of each table that a restore stored.
using Counts = std::array<int64_t, std::size(model::kBackupTables)>;

// Refuses a row whose id (its first value) came before in its table.
std::optional<std::string> UsedTwice(const BackupRow& row, std::unordered_set<int64_t>& ids,
                                     const std::string& where) {
  if (ids.insert(std::get<int64_t>(row.front())).second) return std::nullopt;
  return where + ".id: used twice";
}

Outcome ResultOf(const base::Result<void>& stored) {
  if (!stored) return stored.error();
  return GoOn();
}

// The document's fuels over the catalogue: each replaces the fuel of its id, and the
// seeded fuels it does not name stay, so that the catalogue never loses one that new
// vehicles may take. A name that two fuels of the result would share is refused.
Outcome RestoreFuels(std::string_view body, size_t at, model::Restore& restore, StoredIds& stored,
                     int64_t& count) {
  std::unordered_set<int64_t> named;
  Outcome forgotten = WalkRecords(
      body, at, model::kBackupFuels, stored, [&](const BackupRow& row, const std::string& where) {
        if (auto fault = UsedTwice(row, named, where)) return Refuse(*fault);
        return ResultOf(model::ForgetFuel(restore, std::get<int64_t>(row.front())));
      });
  if (!forgotten || forgotten->has_value()) return forgotten;
  Outcome restored = WalkRecords(
      body, at, model::kBackupFuels, stored, [&](const BackupRow& row, const std::string& where) {
        auto taken = model::FuelNameTaken(restore, std::get<std::string>(row[1]));
        if (!taken) return Outcome(taken.error());
        if (*taken) return Refuse(where + ".name: used twice");
        ++count;
        return ResultOf(model::RestoreRow(restore, model::kBackupFuels, row));
      });
  if (!restored || restored->has_value()) return restored;
  auto ids = model::FuelIds(restore);
  if (!ids) return ids.error();
  stored[model::kBackupFuels.name] = std::move(*ids);
  return GoOn();
}

// The document's settings, by the rules of PUT /api/settings: a member it names is set to
// its text, or cleared by null or ""; one it leaves out stays as it is; a name this build
// does not know (a newer one's) is passed over.
Outcome RestoreSettings(std::string_view body, size_t at, model::Restore& restore) {
  DocumentReader reader(body, at);
  if (reader.Peek() != '{') return Refuse("settings: not an object");
  model::SettingsChange change;
  std::optional<std::string> refusal;
  const bool walked = reader.ForEachMember(1, [&](const std::string& key) {
    model::SettingChange* member = SettingMember(change, key);
    if (member == nullptr) return reader.Skip(2);
    std::optional<JsonValue> value = reader.ReadShallow(2);
    if (!value) return false;
    const bool text = value->kind == JsonValue::Kind::kText;
    if (value->kind == JsonValue::Kind::kNull || (text && value->text.empty())) {
      *member = {true, std::nullopt};
    } else if (!text) {
      refusal = "settings." + key + ": not a text";
    } else if (!SettingAllowed(key, value->text)) {
      refusal = "settings." + key + ": not a valid setting";
    } else {
      *member = {true, std::move(value->text)};
    }
    return !refusal;
  });
  if (refusal) return Refuse(*refusal);
  if (!walked) return Refuse("invalid JSON body");
  return ResultOf(model::ApplySettingsChange(restore.tx, change));
}

// Stores the document's tables in order, each row as soon as it is read and checked, then
// its settings.
Outcome RestoreDocument(std::string_view body, const Outline& outline, model::Restore& restore,
                        Counts& counts) {
  StoredIds stored;
  for (size_t t = 0; t < outline.tables.size(); ++t) {
    const BackupTable& table = *model::kBackupTables[t];
    const std::optional<size_t>& at = outline.tables[t];
    // Reminders came later: a backup without the member has none.
    if (!at && &table == &model::kBackupReminders) continue;
    if (!at) return Refuse(std::string(table.name) + ": not a list");
    Outcome outcome =
        &table == &model::kBackupFuels
            ? RestoreFuels(body, *at, restore, stored, counts[t])
            : WalkRecords(body, *at, table, stored,
                          [&](const BackupRow& row, const std::string& where) {
                            if (auto fault = UsedTwice(row, stored[table.name], where)) {
                              return Refuse(*fault);
                            }
                            ++counts[t];
                            return ResultOf(model::RestoreRow(restore, table, row));
                          });
    if (!outcome || outcome->has_value()) return outcome;
  }
  // Settings came later still: a backup without them leaves the logbook's as they are.
  if (outline.settings) return RestoreSettings(body, *outline.settings, restore);
  return GoOn();
}

}  // namespace

void HandleGetBackup(middleware::ResponseWriter& w, const middleware::Request& /*r*/,
                     db::Pool& pool, const middleware::PathParams& /*path*/) {
  // One backup at a time, from its snapshot to its last byte: the document lies on the
  // store's disk until its client has taken it, so only one such copy exists at once.
  static std::mutex one_at_a_time;
  std::lock_guard<std::mutex> turn(one_at_a_time);
  auto spool = base::OpenScratchFile(db::StoreDirectory(pool));
  if (!spool) {
    return WriteStoreFailure(w, "error reading backup", spool.error(), "failed to read backup");
  }
  // One snapshot for the whole document, ended once the document is in the spool: a
  // client that reads slowly or not at all then holds up no commit.
  auto snapshot = db::ReadTransaction::Begin(pool);
  if (!snapshot) {
    return WriteStoreFailure(w, "error reading backup", snapshot.error(), "failed to read backup");
  }
  auto reminders = model::CountBackupRows(*snapshot, model::kBackupReminders);
  if (!reminders) {
    return WriteStoreFailure(w, "error reading backup", reminders.error(), "failed to read backup");
  }
  auto settings = model::GetSettings(*snapshot);
  if (!settings) {
    return WriteStoreFailure(w, "error reading backup", settings.error(), "failed to read backup");
  }
  const std::string created_at = base::UtcTimeText(std::time(nullptr), "%Y-%m-%dT%H:%M:%SZ");
  middleware::SetHeader(w.Header(), "Content-Disposition",
                        "attachment; filename=\"velumo-backup.json\"");
  const auto document_of_snapshot = [&](JsonText& json) {
    middleware::JsonObject document = middleware::BeginObject(json);
    middleware::AppendKey(document, "format");
    middleware::AppendString(json, kFormat);
    middleware::AppendKey(document, "version");
    middleware::AppendInt(json, 1);
    middleware::AppendKey(document, "created_at");
    middleware::AppendString(json, created_at);
    for (const model::BackupTable* table :
         {&model::kBackupFuels, &model::kBackupVehicles, &model::kBackupLogs}) {
      AppendTable(document, *snapshot, *table);
    }
    // Only a logbook with reminders has the member, so that others read as before.
    if (*reminders > 0) AppendTable(document, *snapshot, model::kBackupReminders);
    // Likewise the settings, and only those chosen.
    if (model::AnySettingChosen(*settings)) {
      middleware::AppendKey(document, "settings");
      AppendSettings(json, *settings);
    }
    middleware::EndObject(document);
  };
  // A read-only snapshot has nothing to keep.
  middleware::WriteJSONThroughFile(w, 200, document_of_snapshot, spool->get(),
                                   [&] { (void)snapshot->End(); });
}

void HandleRestoreBackup(middleware::ResponseWriter& w, const middleware::Request& r,
                         db::Pool& pool, const middleware::PathParams& /*path*/) {
  // A logbook in use refuses before the document is read at all; BeginRestore looks
  // again inside its transaction.
  auto empty = model::LogbookIsEmpty(pool);
  if (!empty) {
    return WriteStoreFailure(w, "error restoring backup", empty.error(),
                             "failed to restore backup");
  }
  if (!*empty) return middleware::WriteError(w, 409, "logbook is not empty");
  std::variant<Outline, std::string> outline = OutlineDocument(r.body);
  if (auto* refusal = std::get_if<std::string>(&outline)) {
    return middleware::WriteError(w, 400, *refusal);
  }
  auto restore = model::BeginRestore(pool);
  if (!restore) {
    return WriteStoreFailure(w, "error restoring backup", restore.error(),
                             "failed to restore backup");
  }
  if (!restore->has_value()) return middleware::WriteError(w, 409, "logbook is not empty");
  Counts counts{};
  Outcome outcome = RestoreDocument(r.body, std::get<Outline>(outline), **restore, counts);
  if (outcome && outcome->has_value()) return middleware::WriteError(w, 400, **outcome);
  base::Result<void> finished = outcome ? model::FinishRestore(**restore) : outcome.error();
  if (!finished) {
    return WriteStoreFailure(w, "error restoring backup", finished.error(),
                             "failed to restore backup");
  }
  const auto count_of = [&](const BackupTable& table) {
    const auto* at =
        std::find(std::begin(model::kBackupTables), std::end(model::kBackupTables), &table);
    return counts[static_cast<size_t>(at - std::begin(model::kBackupTables))];
  };
  WriteData(w, 200, [&](JsonText& json) {
    middleware::JsonObject o = middleware::BeginObject(json);
    middleware::AppendKey(o, "fuels");
    middleware::AppendInt(json, count_of(model::kBackupFuels));
    middleware::AppendKey(o, "logs");
    middleware::AppendInt(json, count_of(model::kBackupLogs));
    if (count_of(model::kBackupReminders) > 0) {
      middleware::AppendKey(o, "reminders");
      middleware::AppendInt(json, count_of(model::kBackupReminders));
    }
    middleware::AppendKey(o, "vehicles");
    middleware::AppendInt(json, count_of(model::kBackupVehicles));
    middleware::EndObject(o);
  });
}

}  // namespace handler
