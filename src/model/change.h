// Changing and removing stored records on a condition: the version a record was read at,
// the condition a client sends (the versions it last saw), and what a change came to.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace model {

// A record with the version it was read at: a fingerprint of its stored row as read
// (db::RowFingerprint), so any change of what the record shows gives a new version.
template <class T>
struct Versioned {
  T record;
  uint64_t version = 0;
};

// The versions a change may apply to; `any` applies to every existing record.
struct Condition {
  bool any = false;
  std::vector<uint64_t> versions;
};

// Without a condition every change applies (the last write wins).
inline bool Matches(const std::optional<Condition>& condition, uint64_t version) {
  if (!condition || condition->any) return true;
  for (uint64_t v : condition->versions) {
    if (v == version) return true;
  }
  return false;
}

enum class ChangeOutcome {
  kDone,
  kNotFound,    // no record has that id
  kConflict,    // the record's version meets no version of the condition
  kHasEntries,  // a vehicle still has entries and they were not to go with it
};

// What a change came to; `record` is the record after the change (or, for a removal, as it
// was), and is set only when the outcome is kDone.
template <class T>
struct Change {
  ChangeOutcome outcome = ChangeOutcome::kDone;
  Versioned<T> record{};
};

// Whether a change may go on for the record as read in the change's own transaction: not
// when it is missing or its version meets no version of `condition`.
template <class T>
Change<T> CheckChange(std::optional<Versioned<T>> current,
                      const std::optional<Condition>& condition) {
  Change<T> change;
  if (!current) {
    change.outcome = ChangeOutcome::kNotFound;
  } else if (!Matches(condition, current->version)) {
    change.outcome = ChangeOutcome::kConflict;
  } else {
    change.record = std::move(*current);
  }
  return change;
}

}  // namespace model
