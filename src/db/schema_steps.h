// The schema steps: storage added beside the three tables of the schema script, one
// numbered step at a time. The file's version is SQLite's `PRAGMA user_version` (0 for a
// file that no step has touched): a number in the file's header, written in the same
// transaction as the step, that an older build neither reads nor changes.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "db/store.h"

namespace db {

struct SchemaStep {
  int version;            // 1, 2, 3, ...: one more than the step before
  std::string_view name;  // for the log line, e.g. "vehicle readings"
  std::string_view sql;   // one or more statements, each ended by ";"
};

// Every step of this build, in order (schema_steps.cpp tells how to add one).
extern const std::vector<SchemaStep> kSchemaSteps;

// Applies each step whose version is above the file's, in order: the step's statements
// and the new version in one write transaction, so that a step is applied whole or not
// at all, then the log line "Schema step %d applied: %s". A file whose version is at or
// above every step's (written by this build or a newer one) is left alone, and nothing
// is logged. A failure ends the run: "schema step %d: " and the failure's text; the
// steps before it stay applied.
Result<void> ApplySchemaSteps(Pool& pool, std::span<const SchemaStep> steps = kSchemaSteps);

// The same inside the caller's transaction `tx`, for a new file: every step that the
// file lacks, then the version of the last one, all committed or rolled back with `tx`.
// A failure: "schema step %d: " and the failure's text.
Result<void> ApplySchemaSteps(Transaction& tx, std::span<const SchemaStep> steps = kSchemaSteps);

}  // namespace db
