#include "db/gate.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

namespace db {
namespace {

constexpr std::string_view kNestedWriteMessage =
    "sql: write through the pool while this thread has a transaction open";
constexpr std::string_view kWriteInsideReadMessage =
    "sql: write through the pool while this thread has a read open";
constexpr std::string_view kReadInsideWriteMessage =
    "sql: read through the pool while this thread has a transaction open";

}  // namespace

Gate::Hold::Hold(Hold&& other) noexcept
    : gate_(std::exchange(other.gate_, nullptr)), mode_(other.mode_) {}

Gate::Hold::~Hold() {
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

base::Result<Gate::Hold> Gate::Share() {
  const std::thread::id self = std::this_thread::get_id();
  std::unique_lock<std::mutex> lock(mutex_);
  if (slot_holder_ == self) return base::Error{std::string(kReadInsideWriteMessage)};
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

base::Result<Gate::Hold> Gate::TakeWriteSlot() {
  const std::thread::id self = std::this_thread::get_id();
  std::unique_lock<std::mutex> lock(mutex_);
  if (slot_holder_ == self) return base::Error{std::string(kNestedWriteMessage)};
  if (std::find(readers_.begin(), readers_.end(), self) != readers_.end()) {
    return base::Error{std::string(kWriteInsideReadMessage)};
  }
  ++writers_;
  slot_free_.wait(lock, [&] { return !slot_holder_; });
  slot_holder_ = self;
  return Hold(this, Mode::kWriteSlot);
}

// A commit that waited for reads opens a write turn, as long as `share` times its wait.
Gate::Hold Gate::TakeAlone() {
  std::unique_lock<std::mutex> lock(mutex_);
  ++commits_waiting_;
  const Clock::time_point asked = Clock::now();
  writer_turn_.wait(lock, [&] { return readers_.empty(); });
  --commits_waiting_;
  committer_ = true;
  if (!write_turn_) {
    const Clock::time_point now = Clock::now();
    write_turn_ = true;
    turn_ends_ = now + std::min<Clock::duration>(limits_.share * (now - asked), limits_.longest);
    // Reads that queued behind this commit now watch the turn's end.
    if (!waiting_readers_.empty()) {
      lock.unlock();
      readers_admitted_.notify_all();
    }
  }
  return Hold(this, Mode::kAlone);
}

Gate::State Gate::Now() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return State{
      .readers = static_cast<int>(readers_.size()),
      .waiting_readers = static_cast<int>(waiting_readers_.size()),
      .writers = writers_,
      .commits_waiting = commits_waiting_,
      .committing = committer_,
      .write_turn = write_turn_,
  };
}

// Ends the write turn and lets every waiting read in; the caller notifies after
// unlocking.
void Gate::EndTurn() {
  write_turn_ = false;
  readers_.insert(readers_.end(), waiting_readers_.begin(), waiting_readers_.end());
  waiting_readers_.clear();
  ++phase_;
}

// Ends the write turn from a read that then shares the gate with the waiting ones.
Gate::Hold Gate::EndTurnWith(std::thread::id self, std::unique_lock<std::mutex>& lock) {
  EndTurn();
  readers_.push_back(self);
  lock.unlock();
  readers_admitted_.notify_all();
  return Hold(this, Mode::kShared);
}

void Gate::EndShare() {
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
void Gate::EndAlone() {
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
void Gate::EndWriteSlot() {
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

}  // namespace db
