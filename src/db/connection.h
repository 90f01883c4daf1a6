// One SQLite connection of the pool: opened with the store's connection settings, with
// its cache of prepared statements, and the runs of one statement on it. The pool
// (store.cpp) decides who may use a connection and when; nothing here locks.
#pragma once

#include <sqlite3.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/result.h"
#include "db/store.h"

namespace db {

struct CloseConnection {
  void operator()(sqlite3* db) const noexcept { sqlite3_close_v2(db); }
};
struct FinalizeStatement {
  void operator()(sqlite3_stmt* stmt) const noexcept { sqlite3_finalize(stmt); }
};
using ConnectionPtr = std::unique_ptr<sqlite3, CloseConnection>;
using StatementPtr = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept {
    return std::hash<std::string_view>{}(text);
  }
};

// One SQLite connection with its cache of prepared statements. Used by one request at a
// time; the cache is declared after the handle so that its statements are finalized first.
struct PooledConnection {
  struct CachedStatement {
    StatementPtr stmt;
    bool in_use = false;
    uint64_t last_used = 0;
  };

  ConnectionPtr db;
  std::unordered_map<std::string, CachedStatement, TextHash, std::equal_to<>> cache;
  uint64_t clock = 0;
  // The file the connection opened (none for an in-memory store): its full name, device
  // and inode, to tell when that file has been deleted or replaced since.
  std::string file;
  dev_t device = 0;
  ino_t inode = 0;
};

// Makes SQLite's settings for the whole process, once, before the library's first use
// (they cannot change after it; a process that used SQLite before keeps its defaults):
// no allocation statistics, and one page cache of fixed size for all connections.
void ConfigureSqlite();

// SQLite's message for `rc`; failures to open the file or of input and output also carry
// the operating system's reason ("unable to open database file: permission denied").
Error SqliteError(sqlite3* db, int rc);

// Opens a connection to `path` with the store's settings. `create`: whether a missing file
// is created (only for the first connection, at start-up), readable by its owner only.
// Fails with SQLite's message, also when the file is not a database.
Result<std::unique_ptr<PooledConnection>> OpenConnection(const std::string& path, bool create);

// Whether the connection's file is still the one at its name. A connection to a deleted
// file would go on reading and writing the vanished copy.
bool StillOnItsFile(const PooledConnection& connection);

// Runs one statement with bound values to its end; gives the connection's last-insert id.
Result<int64_t> ExecOn(PooledConnection& connection, std::string_view sql,
                       std::span<const Value> args);

// Runs one query, calling `reader` for each row (for the first only with
// `first_row_only`, which gives the no-row outcome when there is none).
Result<void> QueryOn(PooledConnection& connection, std::string_view sql,
                     std::span<const Value> args, const RowReader& reader, bool first_row_only);

// Runs every statement of `script` in order, with no bound values and nothing cached;
// stops at the first failure and returns it.
Result<void> ExecScriptOn(PooledConnection& connection, std::string_view script);

}  // namespace db
