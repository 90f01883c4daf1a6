// The reader/writer gate of one pool: how this process's reads and writes share the store
// file without meeting each other's SQLite file locks. It knows nothing of SQLite; the
// pool (store.cpp) takes its holds around every statement and transaction.
//
// Writers take the write slot, one at a time, for their whole statement or transaction.
// Reads (queries, read transactions) share the gate and go on beside a writer's
// statements (SQLite lets readers share the file while a writer holds only its reserved
// lock); they are kept out only while writes commit: a commit takes the gate alone, after
// the reads in progress have ended, and new reads wait meanwhile.
//
// With the rollback journal a commit cannot overlap any read, so the order decides how
// the file's time is shared. A commit that had to wait for reads opens a write turn:
// further commits follow while writers are still at work, for up to `share` times as long
// as the reads held that first commit back and never longer than `longest`; then every
// waiting read goes in at once. Writers thus keep most of their rate beside a client that
// lists all the time, a listing waits at most for one such turn, and a read that arrives
// when no commit runs or waits goes straight in. The last writer to leave ends the turn
// early, and so does a read that finds the turn over while no commit runs.
//
// A thread that already shares the gate may share it again without waiting (a query
// inside a reader's callback), since waiting there could wait for ever; a thread that
// would wait for its own hold (a write inside its read or transaction, a read inside its
// transaction) gets a failure instead.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "base/result.h"

namespace db {

class Gate {
 public:
  using Clock = std::chrono::steady_clock;

  // How long a write turn may keep waiting reads out: `share` times the wait of the
  // commit that opened it, and never longer than `longest`.
  struct TurnLimits {
    int share = 5;
    Clock::duration longest = std::chrono::milliseconds(50);
  };

  // What the gate holds and who waits, for tests and diagnostics.
  struct State {
    int readers = 0;          // shares held
    int waiting_readers = 0;  // reads waiting for the write turn to end
    int writers = 0;          // threads holding or waiting for the write slot
    int commits_waiting = 0;  // commits waiting for the reads in progress
    bool committing = false;  // the slot holder has the gate alone
    bool write_turn = false;
  };

  enum class Mode { kShared, kAlone, kWriteSlot };

  // A share, the whole gate or the write slot, handed back when it ends.
  class Hold {
   public:
    Hold(Gate* gate, Mode mode) : gate_(gate), mode_(mode) {}
    Hold(Hold&& other) noexcept;
    Hold& operator=(Hold&&) = delete;
    ~Hold();

   private:
    Gate* gate_;
    Mode mode_;
  };

  Gate() = default;
  explicit Gate(TurnLimits limits) : limits_(limits) {}
  Gate(const Gate&) = delete;
  Gate& operator=(const Gate&) = delete;

  // A share of the gate, for a read. Fails when this thread holds the write slot.
  base::Result<Hold> Share();

  // The write slot: one writer at a time, beside any number of reads. Fails when this
  // thread holds the slot already or shares the gate.
  base::Result<Hold> TakeWriteSlot();

  // The whole gate, for the holder of the write slot while it commits: waits until the
  // reads in progress have ended and keeps new ones out.
  Hold TakeAlone();

  State Now() const;

 private:
  bool TurnIsOver() const { return Clock::now() >= turn_ends_; }
  void EndTurn();
  Hold EndTurnWith(std::thread::id self, std::unique_lock<std::mutex>& lock);
  void EndShare();
  void EndAlone();
  void EndWriteSlot();

  const TurnLimits limits_{};
  mutable std::mutex mutex_;  // guards everything below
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

}  // namespace db
