#include "db/store.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace db {
namespace {

// Connections open at once; a request beyond this waits until one is handed back.
constexpr int kMaxOpenConnections = 8;
// Prepared statements kept per connection; the logbook runs a few dozen fixed texts.
constexpr std::size_t kStatementCacheSize = 64;
constexpr int kBusyTimeoutMs = 5000;
constexpr int kOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI | SQLITE_OPEN_FULLMUTEX;

// Run on every new connection. The last one reads the file header, so a file that is not
// a database fails here, before anything could write to it.
constexpr const char* kConnectionSetup[] = {
    "PRAGMA locking_mode = NORMAL",
    "PRAGMA synchronous = NORMAL",
    "PRAGMA foreign_keys = ON",
    "PRAGMA schema_version",
};

constexpr std::string_view kNestedWriteMessage =
    "sql: write through the pool while this thread has a transaction open";
constexpr std::string_view kWriteInsideReadMessage =
    "sql: write through the pool while this thread has a read open";
constexpr std::string_view kReadInsideWriteMessage =
    "sql: read through the pool while this thread has a transaction open";
constexpr std::string_view kTxDoneMessage =
    "sql: transaction has already been committed or rolled back";

struct CloseConnection {
  void operator()(sqlite3* db) const noexcept { sqlite3_close_v2(db); }
};
struct FinalizeStatement {
  void operator()(sqlite3_stmt* stmt) const noexcept { sqlite3_finalize(stmt); }
};
using ConnectionPtr = std::unique_ptr<sqlite3, CloseConnection>;
using StatementPtr = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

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
        reason[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(reason[0])));
      }
      message += ": " + reason;
    }
  }
  return Error{std::move(message)};
}

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept {
    return std::hash<std::string_view>{}(text);
  }
};

}  // namespace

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

namespace {

// `create`: whether a missing file is created (only for the first connection, at start-up).
Result<std::unique_ptr<PooledConnection>> OpenConnection(const std::string& path, bool create) {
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

// Whether the connection's file is still the one at its name. A connection to a deleted
// file would go on reading and writing the vanished copy.
bool StillOnItsFile(const PooledConnection& connection) {
  if (connection.file.empty()) return true;
  struct stat info {};
  return ::stat(connection.file.c_str(), &info) == 0 && info.st_dev == connection.device &&
         info.st_ino == connection.inode;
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

// The reader/writer gate of one pool (store.h tells what it is for). Writers take the
// write slot, one at a time, for their whole statement or transaction; reads go on beside
// a writer's transaction (SQLite lets readers share the file while a writer only holds
// its reserved lock) and are kept out only while writes commit: a commit takes the gate
// alone, after the reads in progress have ended, and new reads wait meanwhile.
//
// With the rollback journal a commit cannot overlap any read, so the order decides how
// the file's time is shared. A commit that had to wait for reads opens a write turn:
// further commits follow while writers are still at work, for up to five times as long
// as the reads held that first commit back and never longer than kLongestWriteTurn; then
// every waiting read goes in at once. Writers thus keep most of their rate beside a
// client that lists all the time, a listing waits at most for one such turn, and a read
// that arrives when no commit runs or waits goes straight in.
//
// A thread that already shares the gate may share it again without waiting (a query
// inside a reader's callback), since waiting there could wait for ever; a thread that
// would wait for its own hold (a write inside its read or transaction, a read inside its
// transaction) gets a failure instead.
class Gate {
 public:
  enum class Mode { kShared, kAlone, kWriteSlot };

  // A share, the whole gate or the write slot, handed back when it ends.
  class Hold {
   public:
    Hold(Gate* gate, Mode mode) : gate_(gate), mode_(mode) {}
    Hold(Hold&& other) noexcept : gate_(std::exchange(other.gate_, nullptr)), mode_(other.mode_) {}
    Hold& operator=(Hold&&) = delete;
    ~Hold() {
      if (gate_ == nullptr) return;
      switch (mode_) {
        case Mode::kShared:
          gate_->EndShare();
          break;
        case Mode::kAlone:
          gate_->EndAlone();
          break;
        case Mode::kWriteSlot:
          gate_->EndWriteSlot();
          break;
      }
    }

   private:
    Gate* gate_;
    Mode mode_;
  };

  Result<Hold> Share() {
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock<std::mutex> lock(mutex_);
    if (slot_holder_ == self) return Error{std::string(kReadInsideWriteMessage)};
    if (std::find(readers_.begin(), readers_.end(), self) != readers_.end()) {
      readers_.push_back(self);
      return Hold(this, Mode::kShared);
    }
    if (!committer_ && commits_waiting_ == 0) {
      if (!write_turn_) {
        readers_.push_back(self);
        return Hold(this, Mode::kShared);
      }
      if (TurnIsOver()) return EndTurnWith(self, lock);
    }
    // The end of the write turn admits this thread (see EndTurn).
    waiting_readers_.push_back(self);
    const uint64_t phase = phase_;
    while (phase_ == phase) {
      if (!write_turn_ || (committer_ && TurnIsOver())) {
        // Before the turn (a commit waits for the reads in progress), or past its end
        // while a commit runs: that commit's start or end wakes this thread.
        readers_admitted_.wait(lock);
      } else if (!committer_ && TurnIsOver()) {
        // The writers have had their time and none is committing: the first read to
        // notice ends the turn, since no commit may come to end it.
        std::erase(waiting_readers_, self);  // EndTurnWith adds it again
        return EndTurnWith(self, lock);
      } else {
        readers_admitted_.wait_until(lock, turn_ends_);
      }
    }
    return Hold(this, Mode::kShared);
  }

  // The write slot: one writer at a time, beside any number of reads.
  Result<Hold> TakeWriteSlot() {
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock<std::mutex> lock(mutex_);
    if (slot_holder_ == self) return Error{std::string(kNestedWriteMessage)};
    if (std::find(readers_.begin(), readers_.end(), self) != readers_.end()) {
      return Error{std::string(kWriteInsideReadMessage)};
    }
    ++writers_;
    slot_free_.wait(lock, [&] { return !slot_holder_; });
    slot_holder_ = self;
    return Hold(this, Mode::kWriteSlot);
  }

  // The whole gate, for the holder of the write slot while it commits: waits until the
  // reads in progress have ended and keeps new ones out. A commit that waited for reads
  // opens a write turn, as long as five times its wait.
  Hold TakeAlone() {
    std::unique_lock<std::mutex> lock(mutex_);
    ++commits_waiting_;
    const Clock::time_point asked = Clock::now();
    writer_turn_.wait(lock, [&] { return readers_.empty(); });
    --commits_waiting_;
    committer_ = true;
    if (!write_turn_) {
      const Clock::time_point now = Clock::now();
      write_turn_ = true;
      turn_ends_ =
          now + std::min<Clock::duration>(kWriteTurnShare * (now - asked), kLongestWriteTurn);
      // Reads that queued behind this commit now watch the turn's end.
      if (!waiting_readers_.empty()) {
        lock.unlock();
        readers_admitted_.notify_all();
      }
    }
    return Hold(this, Mode::kAlone);
  }

 private:
  using Clock = std::chrono::steady_clock;
  // How much longer than the reads held a commit back the writers may then keep the
  // reads waiting, and the longest such wait, so a listing stays quick to answer.
  static constexpr int kWriteTurnShare = 5;
  static constexpr std::chrono::milliseconds kLongestWriteTurn{50};

  bool TurnIsOver() const { return Clock::now() >= turn_ends_; }

  // Ends the write turn and lets every waiting read in; the caller notifies after
  // unlocking.
  void EndTurn() {
    write_turn_ = false;
    readers_.insert(readers_.end(), waiting_readers_.begin(), waiting_readers_.end());
    waiting_readers_.clear();
    ++phase_;
  }

  // Ends the write turn from a read that then shares the gate with the waiting ones.
  Hold EndTurnWith(std::thread::id self, std::unique_lock<std::mutex>& lock) {
    EndTurn();
    readers_.push_back(self);
    lock.unlock();
    readers_admitted_.notify_all();
    return Hold(this, Mode::kShared);
  }

  void EndShare() {
    const std::thread::id self = std::this_thread::get_id();
    bool last = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto mine = std::find(readers_.begin(), readers_.end(), self);
      if (mine != readers_.end()) readers_.erase(mine);
      last = readers_.empty();
    }
    if (last) writer_turn_.notify_one();
  }

  // The committer still holds its write slot here: another writer is at work or waiting
  // when more than one holds or wants the slot.
  void EndAlone() {
    bool ended = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      committer_ = false;
      if (write_turn_ && (writers_ <= 1 || TurnIsOver())) {
        EndTurn();
        ended = true;
      }
    }
    if (ended) readers_admitted_.notify_all();
  }

  // The last writer to leave ends the turn, also one that leaves without a commit (a
  // failure before it).
  void EndWriteSlot() {
    bool wake = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      slot_holder_.reset();
      --writers_;
      if (write_turn_ && !committer_ && writers_ == 0) {
        EndTurn();
        wake = true;
      }
    }
    slot_free_.notify_one();
    if (wake) readers_admitted_.notify_all();
  }

  std::mutex mutex_;  // guards everything below
  std::condition_variable readers_admitted_;
  std::condition_variable writer_turn_;
  std::condition_variable slot_free_;
  std::vector<std::thread::id> readers_;          // one entry per share held
  std::vector<std::thread::id> waiting_readers_;  // let in when the write turn ends
  std::optional<std::thread::id> slot_holder_;
  int writers_ = 0;         // threads holding or waiting for the write slot
  bool committer_ = false;  // the slot holder has the gate alone
  int commits_waiting_ = 0;
  bool write_turn_ = false;  // waiting reads are held back for further commits
  Clock::time_point turn_ends_;
  uint64_t phase_ = 0;  // counts the write turns that have ended
};

}  // namespace

struct Pool::Impl {
  // A connection borrowed from the pool, handed back when the lease ends.
  class Lease {
   public:
    Lease(Impl* pool, std::unique_ptr<PooledConnection> connection)
        : pool_(pool), connection_(std::move(connection)) {}
    Lease(Lease&& other) noexcept
        : pool_(std::exchange(other.pool_, nullptr)), connection_(std::move(other.connection_)) {}
    Lease& operator=(Lease&&) = delete;
    ~Lease() {
      if (pool_ != nullptr && connection_ != nullptr) pool_->Release(std::move(connection_));
    }
    PooledConnection& operator*() const { return *connection_; }

   private:
    Impl* pool_;
    std::unique_ptr<PooledConnection> connection_;
  };

  explicit Impl(std::string p) : path(std::move(p)) {}

  // An idle connection, else a new one while fewer than the maximum are open, else waits
  // for one to be handed back. Fails with the opening failure of a new connection. An
  // idle connection whose file has been deleted or replaced is closed and a new one
  // opened in its place; only the first connection may create the file, so a store
  // deleted while the server runs fails every request until it is back.
  Result<Lease> Acquire() {
    std::unique_lock<std::mutex> lock(mutex);
    released.wait(lock, [this] { return !idle.empty() || open < kMaxOpenConnections; });
    if (!idle.empty()) {
      std::unique_ptr<PooledConnection> connection = std::move(idle.back());
      idle.pop_back();
      if (StillOnItsFile(*connection)) return Lease(this, std::move(connection));
      connection.reset();
    } else {
      ++open;
    }
    bool create = !opened_once;
    lock.unlock();
    auto opened = OpenConnection(path, create);
    lock.lock();
    if (!opened.ok()) {
      --open;
      lock.unlock();
      released.notify_one();
      return std::move(opened).error();
    }
    opened_once = true;
    lock.unlock();
    return Lease(this, std::move(opened).value());
  }

  // Keeps the connection for reuse, unless it is still inside a transaction that cannot
  // be rolled back; such a connection is closed rather than handed to the next request.
  void Release(std::unique_ptr<PooledConnection> connection) {
    sqlite3* db = connection->db.get();
    if (sqlite3_get_autocommit(db) == 0) {
      sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
      if (sqlite3_get_autocommit(db) == 0) connection.reset();
    }
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (connection != nullptr) {
        idle.push_back(std::move(connection));
      } else {
        --open;
      }
    }
    released.notify_one();
  }

  const std::string path;
  // Queries and read transactions share it, Exec and write transactions have it alone,
  // each from before it takes its connection until after it has handed it back; so
  // nobody holds a connection while waiting at the gate.
  Gate gate;

  std::mutex mutex;  // guards idle, open and opened_once
  std::condition_variable released;
  std::vector<std::unique_ptr<PooledConnection>> idle;
  int open = 0;
  bool opened_once = false;
};

Pool::Pool(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Pool::~Pool() = default;

Result<std::unique_ptr<Pool>> Pool::Open(std::string path) {
  // SQLite's allocation statistics take a process-wide mutex on every allocation of every
  // connection; nothing here reads them. The setting only takes before the library's
  // first use, and is left as it is after that.
  static std::once_flag library_configured;
  std::call_once(library_configured, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
  return std::unique_ptr<Pool>(new Pool(std::make_unique<Impl>(std::move(path))));
}

// A statement outside a transaction commits as it ends, so it has the gate alone for its
// whole run.
Result<int64_t> Exec(Pool& pool, std::string_view sql, std::span<const Value> args) {
  Gate& gate = pool.impl().gate;
  auto slot = gate.TakeWriteSlot();
  if (!slot.ok()) return std::move(slot).error();
  auto lease = pool.impl().Acquire();
  if (!lease.ok()) return std::move(lease).error();
  Gate::Hold alone = gate.TakeAlone();
  return ExecOn(**lease, sql, args);
}

namespace {

Result<void> SharedQuery(Pool& pool, std::string_view sql, std::span<const Value> args,
                         const RowReader& reader, bool first_row_only) {
  auto share = pool.impl().gate.Share();
  if (!share.ok()) return std::move(share).error();
  auto lease = pool.impl().Acquire();
  if (!lease.ok()) return std::move(lease).error();
  return QueryOn(**lease, sql, args, reader, first_row_only);
}

}  // namespace

Result<void> Query(Pool& pool, std::string_view sql, std::span<const Value> args,
                   const RowReader& reader) {
  return SharedQuery(pool, sql, args, reader, false);
}

Result<void> QueryRow(Pool& pool, std::string_view sql, std::span<const Value> args,
                      const RowReader& reader) {
  return SharedQuery(pool, sql, args, reader, true);
}

// Member order matters: the connection goes back to the pool before the share or the
// write slot is handed back.
struct TransactionState {
  Gate* gate = nullptr;
  bool writes = false;
  std::optional<Gate::Hold> hold;
  std::optional<Pool::Impl::Lease> lease;

  bool ended() const { return !lease.has_value(); }
  void End() {
    lease.reset();
    hold.reset();
  }

  // Runs "COMMIT" (followed by "ROLLBACK" when it fails) or "ROLLBACK", then ends. A
  // write transaction has the gate alone meanwhile, so that its commit never waits in
  // SQLite's busy handler for a reader of this process.
  Result<void> Finish(std::string_view sql) {
    if (ended()) return Error{std::string(kTxDoneMessage)};
    Result<int64_t> finished = int64_t{0};
    {
      std::optional<Gate::Hold> alone;
      if (writes) alone.emplace(gate->TakeAlone());
      finished = ExecOn(**lease, sql, {});
      if (!finished.ok() && sql == "COMMIT") (void)ExecOn(**lease, "ROLLBACK", {});
    }
    End();
    if (!finished.ok()) return std::move(finished).error();
    return base::Ok();
  }
};

namespace {

// Shares the gate or takes the write slot, then a connection, then runs "BEGIN".
Result<std::unique_ptr<TransactionState>> BeginOn(Pool& pool, bool writes) {
  auto state = std::make_unique<TransactionState>();
  state->gate = &pool.impl().gate;
  state->writes = writes;
  auto hold = writes ? state->gate->TakeWriteSlot() : state->gate->Share();
  if (!hold.ok()) return std::move(hold).error();
  state->hold.emplace(std::move(hold).value());
  auto lease = pool.impl().Acquire();
  if (!lease.ok()) return std::move(lease).error();
  state->lease.emplace(std::move(lease).value());
  if (auto begun = ExecOn(**state->lease, "BEGIN", {}); !begun.ok()) {
    return std::move(begun).error();
  }
  return state;
}

}  // namespace

Transaction::Transaction(std::unique_ptr<TransactionState> state) : state_(std::move(state)) {}
Transaction::Transaction(Transaction&&) noexcept = default;

Transaction::~Transaction() {
  if (state_ != nullptr && !state_->ended()) (void)Rollback();
}

Result<Transaction> Transaction::Begin(Pool& pool) {
  auto state = BeginOn(pool, /*writes=*/true);
  if (!state.ok()) return std::move(state).error();
  return Transaction(std::move(state).value());
}

Result<int64_t> Transaction::Exec(std::string_view sql, std::span<const Value> args) {
  if (state_ == nullptr || state_->ended()) return Error{std::string(kTxDoneMessage)};
  return ExecOn(**state_->lease, sql, args);
}

Result<void> Transaction::QueryRow(std::string_view sql, std::span<const Value> args,
                                   const RowReader& reader) {
  if (state_ == nullptr || state_->ended()) return Error{std::string(kTxDoneMessage)};
  return QueryOn(**state_->lease, sql, args, reader, true);
}

Result<void> Transaction::Commit() {
  if (state_ == nullptr) return Error{std::string(kTxDoneMessage)};
  return state_->Finish("COMMIT");
}

Result<void> Transaction::Rollback() {
  if (state_ == nullptr) return Error{std::string(kTxDoneMessage)};
  return state_->Finish("ROLLBACK");
}

ReadTransaction::ReadTransaction(std::unique_ptr<TransactionState> state)
    : state_(std::move(state)) {}
ReadTransaction::ReadTransaction(ReadTransaction&&) noexcept = default;

ReadTransaction::~ReadTransaction() {
  if (state_ != nullptr && !state_->ended()) (void)End();
}

Result<ReadTransaction> ReadTransaction::Begin(Pool& pool) {
  auto state = BeginOn(pool, /*writes=*/false);
  if (!state.ok()) return std::move(state).error();
  return ReadTransaction(std::move(state).value());
}

Result<void> ReadTransaction::Query(std::string_view sql, std::span<const Value> args,
                                    const RowReader& reader) {
  if (state_ == nullptr || state_->ended()) return Error{std::string(kTxDoneMessage)};
  return QueryOn(**state_->lease, sql, args, reader, false);
}

Result<void> ReadTransaction::QueryRow(std::string_view sql, std::span<const Value> args,
                                       const RowReader& reader) {
  if (state_ == nullptr || state_->ended()) return Error{std::string(kTxDoneMessage)};
  return QueryOn(**state_->lease, sql, args, reader, true);
}

Result<void> ReadTransaction::End() {
  if (state_ == nullptr) return Error{std::string(kTxDoneMessage)};
  return state_->Finish("COMMIT");
}

}  // namespace db
