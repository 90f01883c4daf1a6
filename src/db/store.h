// The store: one SQLite file behind a pool of connections, with the statement
// operations that every query of the logbook uses.
//
// Every connection of the pool is opened read-write (the first one creates the file
// when missing, later ones never do; URI names accepted) in serialized threading mode,
// with a busy time-out of 5000 ms, locking mode NORMAL, synchronous NORMAL and
// foreign-key enforcement on; a writer's changed pages stay in memory until its commit
// (no cache spill), and all connections share one page cache of 10 MiB (connection.cpp).
//
// This process's readers and writers are coordinated by one gate inside the pool
// (gate.h), so that they never meet each other's file locks. Writers (Exec, write
// transactions) take a write slot one at a time; reads (queries, read transactions) go on
// beside a writer's statements and are kept out only while writes commit, since a commit
// with the rollback journal cannot overlap a read. A read that arrives while no commit
// runs or waits goes straight in; a commit waits only for the reads already in progress,
// and then opens a write turn in which further commits may follow for up to five times as
// long as it waited (at most 50 ms) before every waiting read goes in. So a listing waits
// at most for one write turn, and writers keep most of their rate beside a client that
// lists all the time. Two requests of the same server therefore never fail each other
// with "database is locked"; another process opening the file still meets the busy
// time-out.
//
// store.cpp holds the pool and its transactions; connection.cpp a connection with its
// settings and statement cache; gate.cpp the gate.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "base/result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace db {

using base::Error;
using base::Result;

// One bound parameter: NULL, INTEGER, REAL or TEXT. Empty text stays TEXT of length zero.
using Value = std::variant<std::nullptr_t, int64_t, double, std::string>;

// Absent optionals bind NULL.
Value Bind(std::optional<int64_t> v);
Value Bind(std::optional<double> v);
Value Bind(const std::optional<std::string>& v);

class Pool;

// The current row of a running statement; read it with Scan (values.h).
struct Row {
  sqlite3_stmt* stmt = nullptr;
};

// Called once per row; a failure ends the reading and is returned by the query.
using RowReader = std::function<Result<void>(const Row&)>;

// The pool: opens connections on demand (up to a fixed number open at once, kept for
// reuse), hands each statement outside a transaction a free connection for its duration.
// Safe for concurrent use.
class Pool {
 public:
  // Creates the pool; no connection is opened yet.
  static Result<std::unique_ptr<Pool>> Open(std::string path);
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  struct Impl;
  Impl& impl() { return *impl_; }
  const Impl& impl() const { return *impl_; }

 private:
  explicit Pool(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The directory of the pool's file, for scratch files that belong on the store's own
// disk: "." for a bare file name, an in-memory store or a "file:" URI.
std::string StoreDirectory(const Pool& pool);

// Executes one statement with bound values, holding the write slot and, since it commits
// as it ends, the gate alone; gives the last-insert id of the connection that ran it.
Result<int64_t> Exec(Pool& pool, std::string_view sql, std::span<const Value> args = {});

// Multi-row query, sharing the gate: calls `reader` for each row in the order the
// statement gives them.
// Fails with the statement's failure, the reader's failure, or a failure of the
// iteration itself.
Result<void> Query(Pool& pool, std::string_view sql, std::span<const Value> args,
                   const RowReader& reader);

// Single-row query, sharing the gate: calls `reader` for the first row only. No row: the no-row
// outcome (base::IsNoRows), text "sql: no rows in result set".
Result<void> QueryRow(Pool& pool, std::string_view sql, std::span<const Value> args,
                      const RowReader& reader);

struct TransactionState;

// A write transaction: holds the write slot and one connection from "BEGIN" to "COMMIT"
// or "ROLLBACK", and the gate alone while it commits or rolls back. Rolls back in its
// destructor unless it has ended.
class Transaction {
 public:
  // Takes the write slot, then a connection, then runs "BEGIN".
  static Result<Transaction> Begin(Pool& pool);

  Transaction(Transaction&&) noexcept;
  Transaction& operator=(Transaction&&) = delete;
  ~Transaction();

  Result<int64_t> Exec(std::string_view sql, std::span<const Value> args = {});
  Result<void> QueryRow(std::string_view sql, std::span<const Value> args, const RowReader& reader);
  // Runs every statement of `script` in order, without bound values (for schema changes
  // of several statements); stops at the first failure and returns it. The script must
  // not end the transaction itself.
  Result<void> ExecScript(std::string_view script);

  // "COMMIT"; a failed commit is followed by "ROLLBACK". Returns the commit's failure.
  Result<void> Commit();
  // "ROLLBACK"; after the end: "sql: transaction has already been committed or rolled back".
  Result<void> Rollback();

 private:
  explicit Transaction(std::unique_ptr<TransactionState> state);
  std::unique_ptr<TransactionState> state_;
};

// A read transaction: one snapshot of the store for several reads. Shares the gate and
// holds one connection from "BEGIN" to its end, so that no commit of this process (and,
// by SQLite's file lock, of any other) lands between its statements. Ends in its destructor
// unless it has ended.
class ReadTransaction {
 public:
  // Shares the gate, then takes a connection, then runs "BEGIN".
  static Result<ReadTransaction> Begin(Pool& pool);

  ReadTransaction(ReadTransaction&&) noexcept;
  ReadTransaction& operator=(ReadTransaction&&) = delete;
  ~ReadTransaction();

  Result<void> Query(std::string_view sql, std::span<const Value> args, const RowReader& reader);
  Result<void> QueryRow(std::string_view sql, std::span<const Value> args, const RowReader& reader);

  // "COMMIT", which only lets go of the snapshot; then the gate and the connection.
  Result<void> End();

 private:
  explicit ReadTransaction(std::unique_ptr<TransactionState> state);
  std::unique_ptr<TransactionState> state_;
};

}  // namespace db
