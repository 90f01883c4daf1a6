#include "db/store.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "db/connection.h"
#include "db/gate.h"

namespace db {
namespace {

// Connections open at once; a request beyond this waits until one is handed back.
constexpr int kMaxOpenConnections = 8;

constexpr std::string_view kTxDoneMessage =
    "sql: transaction has already been committed or rolled back";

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

std::string StoreDirectory(const Pool& pool) {
  const std::string& path = pool.impl().path;
  if (path.starts_with("file:")) return ".";
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

Result<std::unique_ptr<Pool>> Pool::Open(std::string path) {
  ConfigureSqlite();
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

Result<void> Transaction::ExecScript(std::string_view script) {
  if (state_ == nullptr || state_->ended()) return Error{std::string(kTxDoneMessage)};
  return ExecScriptOn(**state_->lease, script);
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
