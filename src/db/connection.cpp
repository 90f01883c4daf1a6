#include "db/connection.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>
#include <variant>

#include "base/text.h"

namespace db {
namespace {

// Prepared statements kept per connection; the logbook runs a few dozen fixed texts.
constexpr std::size_t kStatementCacheSize = 64;
constexpr int kBusyTimeoutMs = 5000;
constexpr int kOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI | SQLITE_OPEN_FULLMUTEX;

// Run on every new connection. The last one reads the file header, so a file that is not
// a database fails here, before anything could write to it.
//
// cache_spill: a writer whose cache runs short would otherwise write changed pages into
// the file before its commit, which takes the file's exclusive lock in the middle of the
// transaction; the reads that the gate lets in beside a writer would then wait in
// SQLite's busy handler for a writer that waits for them, and fail after the busy
// time-out with "database is locked". Without spilling, a writer's changes stay in memory
// until the commit, which the gate runs alone.
constexpr const char* kConnectionSetup[] = {
    "PRAGMA locking_mode = NORMAL", "PRAGMA synchronous = NORMAL", "PRAGMA foreign_keys = ON",
    "PRAGMA cache_spill = OFF",     "PRAGMA schema_version",
};

// The page cache that all connections share, in slots of one page with its header each.
// Every connection keeps its own cache of the file's pages (up to 2 MB by default), and
// with the rollback journal a commit on one connection empties the caches of all others,
// which then fill again from the file: under steady writes eight caches were refilled
// from the heap all the time, and resident memory grew with the store and with the free
// space the allocator kept, by some 30 MB in a ten-minute soak. With one budget the
// caches take and give back slots of this block, and a connection that would grow past it
// reuses its own least recently used pages instead. 10 MiB is resident from the start;
// it holds every page of a 10,000-entry store in each of eight connections, so that
// listings read from memory as before. Pages larger than a slot (a file made with a page
// size above 4096) come from the heap, each connection's cache bounded on its own.
constexpr std::size_t kPageCacheBytes = std::size_t{10} << 20;
constexpr int kPageBytes = 4096;  // SQLite's default, the page size of every store it creates

// Creates the store file at a plain path, readable and writable by its owner only, when
// nothing is there yet; SQLite then opens the empty file as a new database and gives its
// journal the same mode. Leaves everything else to SQLite: an existing file keeps its
// mode, a URI name or an in-memory store is not a path, and a directory that is missing
// or not writable fails in SQLite's open with its own message.
void CreateOwnerOnly(const std::string& path) {
  if (path.empty() || path == ":memory:" || path.starts_with("file:")) return;
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd >= 0) ::close(fd);
}

// One use of a prepared statement. When the use ends the statement is reset and its
// bindings cleared, so that it holds no lock and no caller's memory while it waits in the
// cache; a statement that could not be cached is finalized instead.
class StatementUse {
 public:
  StatementUse(sqlite3_stmt* stmt, bool* in_use, StatementPtr owned)
      : stmt_(stmt), in_use_(in_use), owned_(std::move(owned)) {}
  StatementUse(StatementUse&& other) noexcept
      : stmt_(std::exchange(other.stmt_, nullptr)),
        in_use_(std::exchange(other.in_use_, nullptr)),
        owned_(std::move(other.owned_)) {}
  StatementUse& operator=(StatementUse&&) = delete;
  ~StatementUse() {
    if (stmt_ != nullptr) {
      sqlite3_reset(stmt_);
      sqlite3_clear_bindings(stmt_);
    }
    if (in_use_ != nullptr) *in_use_ = false;
  }

  // Null for a text without a statement (only white space or comments).
  sqlite3_stmt* get() const { return stmt_; }

 private:
  sqlite3_stmt* stmt_;
  bool* in_use_;
  StatementPtr owned_;
};

// Drops the least recently used idle statement when the cache is full.
void MakeRoom(PooledConnection& connection) {
  if (connection.cache.size() < kStatementCacheSize) return;
  auto victim = connection.cache.end();
  for (auto it = connection.cache.begin(); it != connection.cache.end(); ++it) {
    if (it->second.in_use) continue;
    if (victim == connection.cache.end() || it->second.last_used < victim->second.last_used) {
      victim = it;
    }
  }
  if (victim != connection.cache.end()) connection.cache.erase(victim);
}

// Gives the cached statement for `sql`, preparing it on first use. A statement that is
// already running on this connection (a reader issuing the same text again) gets a fresh,
// uncached copy. Fails with SQLite's message when the text does not compile.
Result<StatementUse> Prepare(PooledConnection& connection, std::string_view sql) {
  auto found = connection.cache.find(sql);
  if (found != connection.cache.end() && !found->second.in_use) {
    found->second.in_use = true;
    found->second.last_used = ++connection.clock;
    return StatementUse(found->second.stmt.get(), &found->second.in_use, nullptr);
  }
  sqlite3* db = connection.db.get();
  sqlite3_stmt* raw = nullptr;
  int rc = sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()),
                              SQLITE_PREPARE_PERSISTENT, &raw, nullptr);
  StatementPtr stmt(raw);
  if (rc != SQLITE_OK) return SqliteError(db, rc);
  if (stmt == nullptr) return StatementUse(nullptr, nullptr, nullptr);
  if (found != connection.cache.end()) return StatementUse(raw, nullptr, std::move(stmt));
  MakeRoom(connection);
  if (connection.cache.size() >= kStatementCacheSize) {
    return StatementUse(raw, nullptr, std::move(stmt));
  }
  auto& entry = connection.cache[std::string(sql)];
  entry.stmt = std::move(stmt);
  entry.in_use = true;
  entry.last_used = ++connection.clock;
  return StatementUse(raw, &entry.in_use, nullptr);
}

// Binds `args` to the placeholders in order. Text is bound without a copy: the values
// outlive the statement's use, and the bindings are cleared when the use ends.
Result<void> BindAll(sqlite3* db, sqlite3_stmt* stmt, std::span<const Value> args) {
  int expected = stmt != nullptr ? sqlite3_bind_parameter_count(stmt) : 0;
  if (static_cast<std::size_t>(expected) != args.size()) {
    return Error{"sql: expected " + std::to_string(expected) + " arguments, got " +
                 std::to_string(args.size())};
  }
  for (int i = 0; i < expected; ++i) {
    const Value& value = args[static_cast<std::size_t>(i)];
    int rc = SQLITE_OK;
    if (const auto* integer = std::get_if<int64_t>(&value)) {
      rc = sqlite3_bind_int64(stmt, i + 1, *integer);
    } else if (const auto* real = std::get_if<double>(&value)) {
      rc = sqlite3_bind_double(stmt, i + 1, *real);
    } else if (const auto* text = std::get_if<std::string>(&value)) {
      // data() is never null, so empty text binds as TEXT of length zero.
      rc = sqlite3_bind_text64(stmt, i + 1, text->data(), text->size(), SQLITE_STATIC, SQLITE_UTF8);
    } else {
      rc = sqlite3_bind_null(stmt, i + 1);
    }
    if (rc != SQLITE_OK) return SqliteError(db, rc);
  }
  return base::Ok();
}

}  // namespace

void ConfigureSqlite() {
  static std::once_flag configured;
  std::call_once(configured, [] {
    // The statistics take a process-wide mutex on every allocation of every connection;
    // nothing here reads them.
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    int header = 0;
    if (sqlite3_config(SQLITE_CONFIG_PCACHE_HDRSZ, &header) != SQLITE_OK) return;
    const int slot = (kPageBytes + header + 7) / 8 * 8;
    alignas(16) static unsigned char page_cache[kPageCacheBytes];
    sqlite3_config(SQLITE_CONFIG_PAGECACHE, page_cache, slot,
                   static_cast<int>(kPageCacheBytes / static_cast<std::size_t>(slot)));
  });
}

// SQLite's message for `rc`; failures to open the file or of input and output also carry
// the operating system's reason ("unable to open database file: permission denied").
Error SqliteError(sqlite3* db, int rc) {
  std::string message = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  int extended = db != nullptr ? sqlite3_extended_errcode(db) : rc;
  int primary = extended & 0xff;
  if ((primary == SQLITE_CANTOPEN || primary == SQLITE_IOERR) && extended != SQLITE_IOERR_NOMEM) {
    int os_error = db != nullptr ? sqlite3_system_errno(db) : 0;
    if (os_error != 0) {
      std::string reason = std::system_category().message(os_error);
      if (!reason.empty()) {
        reason[0] = base::LowerAscii(reason[0]);
      }
      message += ": " + reason;
    }
  }
  return Error{std::move(message)};
}

Result<std::unique_ptr<PooledConnection>> OpenConnection(const std::string& path, bool create) {
  if (create) CreateOwnerOnly(path);
  sqlite3* raw = nullptr;
  int rc =
      sqlite3_open_v2(path.c_str(), &raw, kOpenFlags | (create ? SQLITE_OPEN_CREATE : 0), nullptr);
  ConnectionPtr db(raw);
  if (rc != SQLITE_OK) return SqliteError(db.get(), rc);
  sqlite3_busy_timeout(db.get(), kBusyTimeoutMs);
  for (const char* sql : kConnectionSetup) {
    rc = sqlite3_exec(db.get(), sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return SqliteError(db.get(), rc);
  }
  auto connection = std::make_unique<PooledConnection>();
  const char* file = sqlite3_db_filename(db.get(), "main");
  struct stat info {};
  if (file != nullptr && *file != '\0' && ::stat(file, &info) == 0) {
    connection->file = file;
    connection->device = info.st_dev;
    connection->inode = info.st_ino;
  }
  connection->db = std::move(db);
  return connection;
}

bool StillOnItsFile(const PooledConnection& connection) {
  if (connection.file.empty()) return true;
  struct stat info {};
  return ::stat(connection.file.c_str(), &info) == 0 && info.st_dev == connection.device &&
         info.st_ino == connection.inode;
}

Result<int64_t> ExecOn(PooledConnection& connection, std::string_view sql,
                       std::span<const Value> args) {
  sqlite3* db = connection.db.get();
  auto use = Prepare(connection, sql);
  if (!use.ok()) return std::move(use).error();
  sqlite3_stmt* stmt = use->get();
  if (auto bound = BindAll(db, stmt, args); !bound.ok()) return std::move(bound).error();
  if (stmt != nullptr) {
    int rc = SQLITE_ROW;
    while (rc == SQLITE_ROW) rc = sqlite3_step(stmt);
    if (rc != SQLITE_DONE) return SqliteError(db, rc);
  }
  return static_cast<int64_t>(sqlite3_last_insert_rowid(db));
}

namespace {

// Holds a connection's mutex (none in other threading modes) for its lifetime.
class ConnectionMutexHold {
 public:
  explicit ConnectionMutexHold(sqlite3* db) : mutex_(sqlite3_db_mutex(db)) {
    sqlite3_mutex_enter(mutex_);
  }
  ~ConnectionMutexHold() { sqlite3_mutex_leave(mutex_); }
  ConnectionMutexHold(const ConnectionMutexHold&) = delete;
  ConnectionMutexHold& operator=(const ConnectionMutexHold&) = delete;

 private:
  sqlite3_mutex* mutex_;
};

}  // namespace

Result<void> QueryOn(PooledConnection& connection, std::string_view sql,
                     std::span<const Value> args, const RowReader& reader, bool first_row_only) {
  sqlite3* db = connection.db.get();
  auto use = Prepare(connection, sql);
  if (!use.ok()) return std::move(use).error();
  sqlite3_stmt* stmt = use->get();
  if (auto bound = BindAll(db, stmt, args); !bound.ok()) return bound;
  if (stmt == nullptr) {
    return first_row_only ? Result<void>(base::NoRowsError()) : base::Ok();
  }
  // The connection's own mutex, held for the whole run: in serialized mode every step and
  // column call takes it, and while this thread holds it each of those takes it again at
  // the cost of a counter instead of a lock. Nobody else waits for it: the connection
  // belongs to this query until it returns.
  const ConnectionMutexHold held(db);
  for (;;) {
    int rc = sqlite3_step(stmt);
    if (rc == SQLITE_DONE) {
      return first_row_only ? Result<void>(base::NoRowsError()) : base::Ok();
    }
    if (rc != SQLITE_ROW) return SqliteError(db, rc);
    if (auto read = reader(Row{stmt}); !read.ok()) return read;
    if (first_row_only) return base::Ok();
  }
}

Result<void> ExecScriptOn(PooledConnection& connection, std::string_view script) {
  sqlite3* db = connection.db.get();
  const std::string text(script);  // sqlite3_exec reads up to a terminating NUL
  int rc = sqlite3_exec(db, text.c_str(), nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return SqliteError(db, rc);
  return base::Ok();
}

}  // namespace db
