// The reader/writer gate on its own, without SQLite: each party is a thread that takes
// holds when told to, and the test watches the gate's state to know who is waiting.
#include "db/gate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace db {
namespace {

using namespace std::chrono_literals;

// A turn that only the writers end: a commit's wait of even 10 µs makes it last 1000 s.
constexpr Gate::TurnLimits kEndlessTurn{100'000'000, std::chrono::hours(1)};

// Polls `done` until it holds; false after 30 s (only a fault makes a step take that long).
bool Eventually(const std::function<bool()>& done) {
  const auto give_up = std::chrono::steady_clock::now() + 30s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// One thread that takes holds of the gate on request and keeps them until told to let go
// of the latest one. Every request returns at once; Taken() counts the holds it got.
class Party {
 public:
  explicit Party(Gate& gate) : gate_(gate), thread_([this] { Run(); }) {}
  Party(const Party&) = delete;
  Party& operator=(const Party&) = delete;

  void Share() {
    Post([this](std::vector<Gate::Hold>& holds) { Keep(holds, gate_.Share()); });
  }
  void TakeWriteSlot() {
    Post([this](std::vector<Gate::Hold>& holds) { Keep(holds, gate_.TakeWriteSlot()); });
  }
  void TakeAlone() {
    Post([this](std::vector<Gate::Hold>& holds) {
      holds.push_back(gate_.TakeAlone());
      ++taken_;
    });
  }
  void LetGo() {
    Post([this](std::vector<Gate::Hold>& holds) {
      holds.pop_back();
      ++let_go_;
    });
  }
  // Lets go of everything once the requests before have been served, then ends.
  void Stop() {
    Post([](std::vector<Gate::Hold>& holds) {
      while (!holds.empty()) holds.pop_back();
    });
    Post(nullptr);
  }
  void Join() { thread_.join(); }
  bool Ended() const { return ended_; }

  int Taken() const { return taken_; }
  // Waits until the party has taken `n` holds in all.
  bool HasTaken(int n) const {
    return Eventually([&] { return taken_ >= n; });
  }
  bool HasLetGo(int n) const {
    return Eventually([&] { return let_go_ >= n; });
  }
  // The failure of the latest request that failed.
  std::optional<std::string> Failure() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return failure_;
  }
  bool HasFailed() const {
    return Eventually([&] { return Failure().has_value(); });
  }

 private:
  using Step = std::function<void(std::vector<Gate::Hold>&)>;

  void Post(Step step) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      steps_.push_back(std::move(step));
    }
    posted_.notify_one();
  }

  void Keep(std::vector<Gate::Hold>& holds, base::Result<Gate::Hold> hold) {
    if (!hold.ok()) {
      std::lock_guard<std::mutex> lock(mutex_);
      failure_ = hold.error().message;
      return;
    }
    holds.push_back(std::move(hold).value());
    ++taken_;
  }

  void Run() {
    std::vector<Gate::Hold> holds;
    for (;;) {
      Step step;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        posted_.wait(lock, [&] { return !steps_.empty(); });
        step = std::move(steps_.front());
        steps_.pop_front();
      }
      if (!step) break;
      step(holds);
    }
    ended_ = true;
  }

  Gate& gate_;
  mutable std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<Step> steps_;
  std::optional<std::string> failure_;
  std::atomic<int> taken_{0};
  std::atomic<int> let_go_{0};
  std::atomic<bool> ended_{false};
  std::thread thread_;  // last: starts once everything above exists
};

// A gate and the parties of one test. At the end every party lets go of everything
// before any is joined, so that a test that stops half-way still ends.
class Parties {
 public:
  explicit Parties(Gate::TurnLimits limits) : gate(limits) {}
  ~Parties() {
    for (auto& party : parties_) party->Stop();
    // A party that never gets what it waits for even now shows a gate that keeps a
    // thread waiting for good; joining it would hang the test run instead of failing it.
    for (auto& party : parties_) {
      if (!Eventually([&] { return party->Ended(); })) {
        std::fprintf(stderr, "a party still waits at the gate after every other let go\n");
        std::abort();
      }
      party->Join();
    }
  }
  Party& New() { return *parties_.emplace_back(std::make_unique<Party>(gate)); }

  Gate gate;

 private:
  std::vector<std::unique_ptr<Party>> parties_;
};

// The first writer commits after waiting for `reader`, so that its commit opens a write
// turn, while the second writer waits for the slot. Ends with the commit running.
testing::AssertionResult CommitAfterARead(const Gate& gate, Party& reader, Party& first,
                                          Party& second) {
  reader.Share();
  if (!reader.HasTaken(1)) return testing::AssertionFailure() << "the read did not go in";
  first.TakeWriteSlot();
  if (!first.HasTaken(1)) return testing::AssertionFailure() << "no write slot";
  second.TakeWriteSlot();
  if (!Eventually([&] { return gate.Now().writers == 2; })) {
    return testing::AssertionFailure() << "the second writer did not ask";
  }
  first.TakeAlone();
  if (!Eventually([&] { return gate.Now().commits_waiting == 1; })) {
    return testing::AssertionFailure() << "the commit did not wait for the read";
  }
  reader.LetGo();
  if (!first.HasTaken(2)) return testing::AssertionFailure() << "the commit did not start";
  return testing::AssertionSuccess();
}

// Reads go in beside a writer that is not committing, and beside other reads.
TEST(DbGate, ReadWhileNoCommitRunsGoesStraightIn) {
  Parties parties(kEndlessTurn);
  Party& writer = parties.New();
  Party& first = parties.New();
  Party& second = parties.New();
  writer.TakeWriteSlot();
  ASSERT_TRUE(writer.HasTaken(1));
  first.Share();
  second.Share();
  ASSERT_TRUE(first.HasTaken(1));
  ASSERT_TRUE(second.HasTaken(1));
  EXPECT_EQ(parties.gate.Now().readers, 2);
  EXPECT_EQ(parties.gate.Now().waiting_readers, 0);
}

// A commit waits for the reads in progress, not for reads that arrive after it asked:
// those wait behind it, and go in when its turn ends.
TEST(DbGate, CommitWaitsOnlyForReadsInProgress) {
  Parties parties(kEndlessTurn);
  const Gate& gate = parties.gate;
  Party& early = parties.New();
  Party& writer = parties.New();
  Party& late = parties.New();
  early.Share();
  ASSERT_TRUE(early.HasTaken(1));
  writer.TakeWriteSlot();
  writer.TakeAlone();
  ASSERT_TRUE(Eventually([&] { return gate.Now().commits_waiting == 1; }));
  late.Share();
  ASSERT_TRUE(Eventually([&] { return gate.Now().waiting_readers == 1; }));
  EXPECT_EQ(writer.Taken(), 1);  // the slot, not yet the gate alone

  early.LetGo();
  ASSERT_TRUE(writer.HasTaken(2));
  EXPECT_TRUE(gate.Now().committing);
  EXPECT_TRUE(gate.Now().write_turn);
  EXPECT_EQ(late.Taken(), 0);

  writer.LetGo();  // the commit ends; as the only writer it ends the turn
  ASSERT_TRUE(late.HasTaken(1));
  EXPECT_FALSE(gate.Now().write_turn);
}

// While another writer waits for the slot the turn goes on, and reads keep waiting
// between the commits; the turn ends when the last writer leaves, also without a commit.
TEST(DbGate, TurnEndsWhenTheLastWriterLeaves) {
  Parties parties(kEndlessTurn);
  const Gate& gate = parties.gate;
  Party& reader = parties.New();
  Party& first = parties.New();
  Party& second = parties.New();
  Party& late = parties.New();
  ASSERT_TRUE(CommitAfterARead(gate, reader, first, second));

  first.LetGo();  // the commit ends, with a writer still waiting: the turn goes on
  ASSERT_TRUE(first.HasLetGo(1));
  EXPECT_TRUE(gate.Now().write_turn);
  late.Share();
  ASSERT_TRUE(Eventually([&] { return gate.Now().waiting_readers == 1; }));

  first.LetGo();  // the slot passes to the second writer
  ASSERT_TRUE(second.HasTaken(1));
  EXPECT_EQ(late.Taken(), 0);
  second.LetGo();  // leaves without a commit
  ASSERT_TRUE(late.HasTaken(1));
  EXPECT_FALSE(gate.Now().write_turn);
  EXPECT_EQ(gate.Now().writers, 0);
}

// A turn whose time is over ends with its commit even while another writer waits, and a
// read waiting for a turn that runs out between two commits ends it itself: writers that
// never pause hold reads back for one turn, not for good.
TEST(DbGate, TurnOverByItsTimeLetsReadsInBetweenWriters) {
  struct Case {
    std::string name;
    Gate::TurnLimits limits;
  };
  const std::vector<Case> cases = {
      {"OverWhenItsCommitEnds", {5, std::chrono::nanoseconds(0)}},
      {"OverWhileTheNextWriterWorks", {1'000'000, std::chrono::milliseconds(20)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Parties parties(c.limits);
    const Gate& gate = parties.gate;
    Party& reader = parties.New();
    Party& first = parties.New();
    Party& second = parties.New();
    Party& late = parties.New();
    ASSERT_TRUE(CommitAfterARead(gate, reader, first, second));
    late.Share();  // waits while the commit runs
    ASSERT_TRUE(Eventually([&] { return gate.Now().waiting_readers == 1; }));
    first.LetGo();  // the commit ends; the first writer keeps its slot for now
    ASSERT_TRUE(late.HasTaken(1));
    EXPECT_FALSE(gate.Now().write_turn);
    EXPECT_EQ(gate.Now().writers, 2);
    EXPECT_EQ(second.Taken(), 0);
  }
}

// Waiting for one's own hold would wait for ever: it fails at once instead, while a
// read inside a read goes in even past a waiting commit.
TEST(DbGate, WaitingForOnesOwnHoldFails) {
  struct Case {
    std::string name;
    std::function<void(Party&)> first;
    std::function<void(Party&)> then;
    std::string failure;
  };
  const std::vector<Case> cases = {
      {"WriteInsideWrite", [](Party& p) { p.TakeWriteSlot(); }, [](Party& p) { p.TakeWriteSlot(); },
       "sql: write through the pool while this thread has a transaction open"},
      {"ReadInsideWrite", [](Party& p) { p.TakeWriteSlot(); }, [](Party& p) { p.Share(); },
       "sql: read through the pool while this thread has a transaction open"},
      {"WriteInsideRead", [](Party& p) { p.Share(); }, [](Party& p) { p.TakeWriteSlot(); },
       "sql: write through the pool while this thread has a read open"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Parties parties(kEndlessTurn);
    Party& party = parties.New();
    c.first(party);
    ASSERT_TRUE(party.HasTaken(1));
    c.then(party);
    ASSERT_TRUE(party.HasFailed());
    EXPECT_EQ(party.Failure(), c.failure);
    EXPECT_EQ(party.Taken(), 1);
  }

  Parties parties(kEndlessTurn);
  Party& reader = parties.New();
  Party& writer = parties.New();
  reader.Share();
  ASSERT_TRUE(reader.HasTaken(1));
  writer.TakeWriteSlot();
  writer.TakeAlone();
  ASSERT_TRUE(Eventually([&] { return parties.gate.Now().commits_waiting == 1; }));
  reader.Share();  // a query inside the reader's callback
  ASSERT_TRUE(reader.HasTaken(2));
  EXPECT_EQ(writer.Taken(), 1);
  reader.LetGo();
  reader.LetGo();
  ASSERT_TRUE(writer.HasTaken(2));
}

}  // namespace
}  // namespace db
