// GET /api/backup, POST /api/backup
#include <charconv>
#include <cmath>
#include <ctime>
#include <mutex>
#include <string>
#include <unordered_set>
#include <variant>

#include "base/file_io.h"
#include "base/time_text.h"
#include "handler/handlers.h"
#include "handler/json_body.h"
#include "handler/reply.h"
#include "handler/request_rules.h"
#include "middleware/chain.h"
#include "model/backup.h"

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
      middleware::AppendKey(o, table.columns[i]);
      AppendStored(json, row[i]);
    }
    middleware::EndObject(o);
    middleware::FlushIfFull(json, middleware::kBodyPiece);
  });
  json.out.push_back(']');
  if (!read && !json.error)
    json.error = "backup " + std::string(table.name) + ": " + read.error().message;
}

// How one column of a backup is checked and read.
enum class Kind {
  kInteger,  // a whole number (an id or a reference)
  kReal,     // any finite number
  kFigure,   // a finite number within the figure limit
  kText,     // a text within `limit` characters
  kStamp,    // a date as stored: a text within `limit` characters, or a number
};
struct ColumnCheck {
  Kind kind;
  bool required = false;
  size_t limit = kShortTextLimit;
};

// In the order of the model's backup tables.
constexpr ColumnCheck kFuelChecks[] = {
    {Kind::kInteger, true}, {Kind::kText, true}, {Kind::kText, true}};
constexpr ColumnCheck kVehicleChecks[] = {{Kind::kInteger, true},
                                          {Kind::kText, true},
                                          {Kind::kText},
                                          {Kind::kText},
                                          {Kind::kInteger},
                                          {Kind::kInteger},
                                          {Kind::kText, false, kLongTextLimit},
                                          {Kind::kStamp},
                                          {Kind::kText},
                                          {Kind::kReal},
                                          {Kind::kReal},
                                          {Kind::kReal},
                                          {Kind::kReal},
                                          {Kind::kStamp},
                                          {Kind::kStamp},
                                          {Kind::kReal}};
constexpr ColumnCheck kLogChecks[] = {{Kind::kInteger, true}, {Kind::kInteger, true},
                                      {Kind::kInteger},       {Kind::kText, true},
                                      {Kind::kFigure},        {Kind::kStamp, true},
                                      {Kind::kFigure},        {Kind::kFigure},
                                      {Kind::kText},          {Kind::kText, false, kLongTextLimit},
                                      {Kind::kStamp},         {Kind::kInteger},
                                      {Kind::kInteger}};
constexpr ColumnCheck kReminderChecks[] = {
    {Kind::kInteger, true}, {Kind::kInteger, true}, {Kind::kText, true},
    {Kind::kText},          {Kind::kText},          {Kind::kFigure},
    {Kind::kInteger},       {Kind::kFigure},        {Kind::kText, false, kLongTextLimit},
    {Kind::kInteger},       {Kind::kFigure},        {Kind::kText},
    {Kind::kInteger},       {Kind::kText},          {Kind::kText}};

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

// The stored value of one member, or what is wrong with it.
std::variant<db::Value, std::string> ReadColumn(const JsonValue* member, const ColumnCheck& check) {
  using JKind = JsonValue::Kind;
  if (member == nullptr || member->kind == JKind::kNull) {
    if (check.required) return std::string("required");
    return db::Value(nullptr);
  }
  if (member->kind == JKind::kText && (check.kind == Kind::kText || check.kind == Kind::kStamp)) {
    if (check.required && member->text.empty()) return std::string("required");
    if (CharacterCount(member->text) > check.limit) return std::string("too long");
    return db::Value(member->text);
  }
  if (member->kind == JKind::kNumber && check.kind != Kind::kText) {
    std::optional<db::Value> number = NumberValue(member->text);
    if (!number) return std::string("not a finite number");
    if (check.kind == Kind::kInteger && !std::holds_alternative<int64_t>(*number)) {
      return std::string("not a whole number");
    }
    if (check.kind == Kind::kFigure && std::holds_alternative<double>(*number) &&
        std::fabs(std::get<double>(*number)) > kFigureLimit) {
      return std::string("beyond the limit");
    }
    if (check.kind == Kind::kFigure && std::holds_alternative<int64_t>(*number) &&
        std::fabs(static_cast<double>(std::get<int64_t>(*number))) > kFigureLimit) {
      return std::string("beyond the limit");
    }
    return *number;
  }
  switch (check.kind) {
    case Kind::kText:
      return std::string("not a text");
    case Kind::kStamp:
      return std::string("not a text or number");
    default:
      return std::string("not a number");
  }
}

// The rows of table `table` of the document, checked column by column; the message
// names the first fault and where it is ("logs[3].odometer: not a number").
std::variant<std::vector<model::BackupRow>, std::string> ReadRows(
    const JsonValue& document, const model::BackupTable& table,
    std::span<const ColumnCheck> checks) {
  const std::string name(table.name);
  const JsonValue* list = document.Member(table.name);
  if (list == nullptr || list->kind != JsonValue::Kind::kList) return name + ": not a list";
  std::vector<model::BackupRow> rows;
  std::unordered_set<int64_t> ids;
  for (size_t i = 0; i < list->items.size(); ++i) {
    const std::string where = name + "[" + std::to_string(i) + "]";
    const JsonValue& item = list->items[i];
    if (item.kind != JsonValue::Kind::kObject) return where + ": not an object";
    model::BackupRow row;
    for (size_t c = 0; c < checks.size(); ++c) {
      auto value = ReadColumn(item.Member(table.columns[c]), checks[c]);
      if (auto* fault = std::get_if<std::string>(&value)) {
        return where + "." + std::string(table.columns[c]) + ": " + *fault;
      }
      row.push_back(std::get<db::Value>(std::move(value)));
    }
    if (!ids.insert(std::get<int64_t>(row.front())).second) return where + ".id: used twice";
    rows.push_back(std::move(row));
  }
  return rows;
}

// The ids of the rows (their first column).
std::unordered_set<int64_t> IdsOf(const std::vector<model::BackupRow>& rows) {
  std::unordered_set<int64_t> ids;
  for (const model::BackupRow& row : rows) ids.insert(std::get<int64_t>(row.front()));
  return ids;
}

// Column `column` of every row names one of `ids` (or nothing, when it is NULL).
std::optional<std::string> CheckReferences(const std::vector<model::BackupRow>& rows,
                                           const model::BackupTable& table, size_t column,
                                           const std::unordered_set<int64_t>& ids,
                                           std::string_view what) {
  for (size_t i = 0; i < rows.size(); ++i) {
    const auto* id = std::get_if<int64_t>(&rows[i][column]);
    if (id != nullptr && !ids.contains(*id)) {
      return std::string(table.name) + "[" + std::to_string(i) + "]." +
             std::string(table.columns[column]) + ": names no " + std::string(what);
    }
  }
  return std::nullopt;
}

constexpr size_t kVehicleFuelColumn = 4;
constexpr size_t kLogVehicleColumn = 1;
constexpr size_t kLogFuelColumn = 2;
constexpr size_t kReminderVehicleColumn = 1;

// The logbook a backup document holds, or the 400 message that refuses it.
std::variant<model::BackupData, std::string> ReadBackupDocument(std::string_view body) {
  std::optional<JsonValue> document = DecodeDocument(body);
  if (!document) return "invalid JSON body";
  if (document->kind != JsonValue::Kind::kObject) return "backup: not a JSON object";
  const JsonValue* format = document->Member("format");
  if (format == nullptr || format->kind != JsonValue::Kind::kText || format->text != kFormat) {
    return "format: not a Velumo backup";
  }
  const JsonValue* version = document->Member("version");
  if (version == nullptr || version->kind != JsonValue::Kind::kNumber ||
      version->text != kVersion) {
    return "version: unknown version";
  }
  model::BackupData data;
  const std::tuple<const model::BackupTable&, std::span<const ColumnCheck>,
                   std::vector<model::BackupRow>&>
      tables[] = {{model::kBackupFuels, kFuelChecks, data.fuels},
                  {model::kBackupVehicles, kVehicleChecks, data.vehicles},
                  {model::kBackupLogs, kLogChecks, data.logs}};
  for (const auto& [table, checks, rows] : tables) {
    auto read = ReadRows(*document, table, checks);
    if (auto* fault = std::get_if<std::string>(&read)) return *fault;
    rows = std::get<std::vector<model::BackupRow>>(std::move(read));
  }
  const auto fuels = IdsOf(data.fuels);
  const auto vehicles = IdsOf(data.vehicles);
  std::optional<std::string> fault =
      CheckReferences(data.vehicles, model::kBackupVehicles, kVehicleFuelColumn, fuels, "fuel");
  if (!fault) {
    fault = CheckReferences(data.logs, model::kBackupLogs, kLogVehicleColumn, vehicles, "vehicle");
  }
  if (!fault) fault = CheckReferences(data.logs, model::kBackupLogs, kLogFuelColumn, fuels, "fuel");
  if (fault) return *fault;
  // Reminders came later: a backup without the member has none.
  if (document->Member(model::kBackupReminders.name) != nullptr) {
    auto read = ReadRows(*document, model::kBackupReminders, kReminderChecks);
    if (auto* refusal = std::get_if<std::string>(&read)) return *refusal;
    data.reminders = std::get<std::vector<model::BackupRow>>(std::move(read));
    fault = CheckReferences(data.reminders, model::kBackupReminders, kReminderVehicleColumn,
                            vehicles, "vehicle");
    if (fault) return *fault;
  }
  return data;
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
    middleware::EndObject(document);
  };
  // A read-only snapshot has nothing to keep.
  middleware::WriteJSONThroughFile(w, 200, document_of_snapshot, spool->get(),
                                   [&] { (void)snapshot->End(); });
}

void HandleRestoreBackup(middleware::ResponseWriter& w, const middleware::Request& r,
                         db::Pool& pool, const middleware::PathParams& /*path*/) {
  // The document's tree costs many times its size, so a logbook that cannot take it
  // refuses before it is parsed; RestoreBackup looks again inside its transaction.
  auto empty = model::LogbookIsEmpty(pool);
  if (!empty) {
    return WriteStoreFailure(w, "error restoring backup", empty.error(),
                             "failed to restore backup");
  }
  if (!*empty) return middleware::WriteError(w, 409, "logbook is not empty");
  std::variant<model::BackupData, std::string> read = ReadBackupDocument(r.body);
  if (auto* refusal = std::get_if<std::string>(&read)) {
    return middleware::WriteError(w, 400, *refusal);
  }
  const model::BackupData& data = std::get<model::BackupData>(read);
  auto restored = model::RestoreBackup(pool, data);
  if (!restored) {
    return WriteStoreFailure(w, "error restoring backup", restored.error(),
                             "failed to restore backup");
  }
  if (*restored == model::RestoreOutcome::kNotEmpty) {
    return middleware::WriteError(w, 409, "logbook is not empty");
  }
  WriteData(w, 200, [&](JsonText& json) {
    middleware::JsonObject o = middleware::BeginObject(json);
    middleware::AppendKey(o, "fuels");
    middleware::AppendInt(json, static_cast<int64_t>(data.fuels.size()));
    middleware::AppendKey(o, "logs");
    middleware::AppendInt(json, static_cast<int64_t>(data.logs.size()));
    if (!data.reminders.empty()) {
      middleware::AppendKey(o, "reminders");
      middleware::AppendInt(json, static_cast<int64_t>(data.reminders.size()));
    }
    middleware::AppendKey(o, "vehicles");
    middleware::AppendInt(json, static_cast<int64_t>(data.vehicles.size()));
    middleware::EndObject(o);
  });
}

}  // namespace handler
