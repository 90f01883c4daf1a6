// The pool, its statements and its transactions, on a real SQLite file.
#include "db/store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <initializer_list>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "db/temp_dir.h"
#include "db/values.h"

namespace db {
namespace {

// The failure messages of results checked on several threads at once.
struct Failures {
  template <typename R>
  void Check(const R& result) {
    if (result.ok()) return;
    std::lock_guard<std::mutex> lock(mutex);
    messages.push_back(result.error().message);
  }
  std::mutex mutex;
  std::vector<std::string> messages;
};

class DbStore : public testing::Test {
 protected:
  void SetUp() override {
    pool_ = std::move(Pool::Open(dir_.File("store.db"))).value();
    ASSERT_TRUE(Exec(*pool_, "CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT)").ok());
  }

  int64_t Count(std::string_view sql = "SELECT COUNT(*) FROM items") {
    int64_t count = -1;
    auto read = QueryRow(*pool_, sql, {}, [&](const Row& row) { return Scan(row, count); });
    EXPECT_TRUE(read.ok()) << read.error().message;
    return count;
  }

  std::vector<std::string> Names() {
    std::vector<std::string> names;
    auto read = Query(*pool_, "SELECT name FROM items ORDER BY id", {}, [&](const Row& row) {
      names.emplace_back();
      return Scan(row, names.back());
    });
    EXPECT_TRUE(read.ok()) << read.error().message;
    return names;
  }

  db_test::TempDir dir_;
  std::unique_ptr<Pool> pool_;
};

// Scratch files go beside the store, which only names a directory when it is a path.
TEST(DbStoreDirectory, IsTheDirectoryOfThePath) {
  for (const auto& [path, want] : std::initializer_list<std::pair<std::string, std::string>>{
           {"velumo.db", "."},
           {"/var/lib/velumo/velumo.db", "/var/lib/velumo"},
           {"/velumo.db", "/"},
           {"file:/data/velumo.db?mode=rw", "."},
           {":memory:", "."}}) {
    EXPECT_EQ(StoreDirectory(*Pool::Open(path).value()), want) << path;
  }
}

TEST_F(DbStore, ExecGivesTheNewRowId) {
  const Value first[] = {"a"};
  const Value named[] = {int64_t{40}, "b"};
  EXPECT_EQ(Exec(*pool_, "INSERT INTO items (name) VALUES (?)", first).value(), 1);
  EXPECT_EQ(Exec(*pool_, "INSERT INTO items (id, name) VALUES (?, ?)", named).value(), 40);
  EXPECT_EQ(Exec(*pool_, "INSERT INTO items (name) VALUES (?)", first).value(), 41);
}

TEST_F(DbStore, StatementFailuresCarrySqliteText) {
  const Value one[] = {int64_t{1}};
  auto missing = Exec(*pool_, "INSERT INTO nowhere VALUES (?)", one);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message, "no such table: nowhere");

  auto arity = Exec(*pool_, "INSERT INTO items (id, name) VALUES (?, ?)", one);
  ASSERT_FALSE(arity.ok());
  EXPECT_EQ(arity.error().message, "sql: expected 2 arguments, got 1");

  ASSERT_TRUE(Exec(*pool_, "INSERT INTO items (id, name) VALUES (1, 'a')").ok());
  auto duplicate = Exec(*pool_, "INSERT INTO items (id, name) VALUES (1, 'a')");
  ASSERT_FALSE(duplicate.ok());
  EXPECT_EQ(duplicate.error().message, "UNIQUE constraint failed: items.id");
}

TEST_F(DbStore, QueryRowReadsFirstRowOrGivesNoRows) {
  ASSERT_TRUE(Exec(*pool_, "INSERT INTO items (name) VALUES ('a'), ('b')").ok());
  int calls = 0;
  std::string name;
  auto first = QueryRow(*pool_, "SELECT name FROM items ORDER BY id", {}, [&](const Row& row) {
    ++calls;
    return Scan(row, name);
  });
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(name, "a");

  const Value key[] = {int64_t{99}};
  auto none = QueryRow(*pool_, "SELECT name FROM items WHERE id = ?", key,
                       [&](const Row& row) { return Scan(row, name); });
  ASSERT_FALSE(none.ok());
  EXPECT_TRUE(base::IsNoRows(none.error()));
  EXPECT_EQ(none.error().message, "sql: no rows in result set");
  EXPECT_TRUE(base::IsNoRows(base::Wrap("get item: ", none.error())));
}

TEST_F(DbStore, QueryStopsAtReaderFailureAndStatementRunsAgainAfterwards) {
  ASSERT_TRUE(Exec(*pool_, "INSERT INTO items (name) VALUES ('a'), ('b'), ('c')").ok());
  const std::string sql = "SELECT name FROM items WHERE id >= ? ORDER BY id";
  const Value from_first[] = {int64_t{1}};
  int calls = 0;
  auto stopped = Query(*pool_, sql, from_first, [&](const Row&) -> Result<void> {
    ++calls;
    return base::Error{"reader gave up"};
  });
  ASSERT_FALSE(stopped.ok());
  EXPECT_EQ(stopped.error().message, "reader gave up");
  EXPECT_EQ(calls, 1);

  // The same text again, with another value, and once more nested inside its own reader.
  const Value from_second[] = {int64_t{2}};
  std::vector<std::string> outer, inner;
  auto read = Query(*pool_, sql, from_second, [&](const Row& row) {
    outer.emplace_back();
    if (auto r = Scan(row, outer.back()); !r.ok()) return r;
    if (outer.size() > 1) return base::Ok();
    return Query(*pool_, sql, from_first, [&](const Row& nested) {
      inner.emplace_back();
      return Scan(nested, inner.back());
    });
  });
  ASSERT_TRUE(read.ok()) << read.error().message;
  EXPECT_EQ(outer, (std::vector<std::string>{"b", "c"}));
  EXPECT_EQ(inner, (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(DbStore, TransactionCommitsOrRollsBack) {
  {
    auto tx = Transaction::Begin(*pool_);
    ASSERT_TRUE(tx.ok()) << tx.error().message;
    ASSERT_TRUE(tx->Exec("INSERT INTO items (name) VALUES ('kept')").ok());
    ASSERT_TRUE(tx->Commit().ok());
    auto again = tx->Rollback();
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().message, "sql: transaction has already been committed or rolled back");
    EXPECT_FALSE(tx->Commit().ok());
    EXPECT_FALSE(tx->Exec("INSERT INTO items (name) VALUES ('late')").ok());
  }
  {
    auto tx = Transaction::Begin(*pool_);
    ASSERT_TRUE(tx.ok());
    ASSERT_TRUE(tx->Exec("INSERT INTO items (name) VALUES ('undone')").ok());
    std::string seen;
    ASSERT_TRUE(tx->QueryRow("SELECT name FROM items ORDER BY id DESC", {}, [&](const Row& row) {
                    return Scan(row, seen);
                  }).ok());
    EXPECT_EQ(seen, "undone");  // visible inside the transaction
    ASSERT_TRUE(tx->Rollback().ok());
    EXPECT_EQ(tx->Rollback().error().message,
              "sql: transaction has already been committed or rolled back");
  }
  {
    auto tx = Transaction::Begin(*pool_);
    ASSERT_TRUE(tx.ok());
    ASSERT_TRUE(tx->Exec("INSERT INTO items (name) VALUES ('dropped')").ok());
  }  // destroyed without an end
  EXPECT_EQ(Names(), std::vector<std::string>{"kept"});
  // The write lock was handed back on every way out.
  EXPECT_TRUE(Exec(*pool_, "INSERT INTO items (name) VALUES ('after')").ok());
}

// Nesting that would wait for ever at the gate (for the thread's own transaction or
// read) fails at once instead; a read inside a read goes ahead.
TEST_F(DbStore, NestingThatWouldWaitForItselfFailsInsteadOfHanging) {
  {
    auto tx = Transaction::Begin(*pool_);
    ASSERT_TRUE(tx.ok());
    auto nested = Exec(*pool_, "INSERT INTO items (name) VALUES ('x')");
    ASSERT_FALSE(nested.ok());
    EXPECT_EQ(nested.error().message,
              "sql: write through the pool while this thread has a transaction open");
    EXPECT_FALSE(Transaction::Begin(*pool_).ok());
    auto read = QueryRow(*pool_, "SELECT 1", {}, [](const Row&) { return base::Ok(); });
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().message,
              "sql: read through the pool while this thread has a transaction open");
    EXPECT_FALSE(ReadTransaction::Begin(*pool_).ok());
    ASSERT_TRUE(tx->Commit().ok());
  }
  {
    auto snapshot = ReadTransaction::Begin(*pool_);
    ASSERT_TRUE(snapshot.ok());
    auto nested = Exec(*pool_, "INSERT INTO items (name) VALUES ('x')");
    ASSERT_FALSE(nested.ok());
    EXPECT_EQ(nested.error().message,
              "sql: write through the pool while this thread has a read open");
    EXPECT_FALSE(Transaction::Begin(*pool_).ok());
    EXPECT_EQ(Count(), 0);  // a read beside the thread's own read
    ASSERT_TRUE(snapshot->End().ok());
    EXPECT_EQ(snapshot->End().error().message,
              "sql: transaction has already been committed or rolled back");
  }
  EXPECT_TRUE(Exec(*pool_, "INSERT INTO items (name) VALUES ('x')").ok());
}

// A read transaction sees one state of the store: a write of another thread waits until
// the snapshot ends and is not seen inside it.
TEST_F(DbStore, ReadTransactionKeepsOneSnapshot) {
  ASSERT_TRUE(Exec(*pool_, "INSERT INTO items (name) VALUES ('a')").ok());
  // Outlives the block: the writer thread sets it after the snapshot has ended.
  std::atomic<bool> written{false};
  std::thread writer;
  {
    auto snapshot = ReadTransaction::Begin(*pool_);
    ASSERT_TRUE(snapshot.ok()) << snapshot.error().message;
    int64_t before = 0;
    ASSERT_TRUE(snapshot
                    ->QueryRow("SELECT COUNT(*) FROM items", {},
                               [&](const Row& row) { return Scan(row, before); })
                    .ok());
    writer = std::thread([&] {
      EXPECT_TRUE(Exec(*pool_, "INSERT INTO items (name) VALUES ('b')").ok());
      written = true;
    });
    std::vector<std::string> names;
    ASSERT_TRUE(snapshot
                    ->Query("SELECT name FROM items ORDER BY id", {},
                            [&](const Row& row) {
                              names.emplace_back();
                              return Scan(row, names.back());
                            })
                    .ok());
    EXPECT_EQ(before, 1);
    EXPECT_EQ(names, std::vector<std::string>{"a"});
    EXPECT_FALSE(written.load());
  }  // ended by its destructor
  writer.join();
  EXPECT_EQ(Names(), (std::vector<std::string>{"a", "b"}));
}

// A writer whose changes outgrow its page cache keeps them until its commit instead of
// writing them into the file early, which would need the file to itself while a read
// beside it holds it: the two would wait for each other until the busy time-out.
TEST_F(DbStore, WriterThatOutgrowsItsCacheLetsAReadBesideItFinish) {
  ASSERT_TRUE(Exec(*pool_, "INSERT INTO items (name) VALUES ('a')").ok());
  auto snapshot = ReadTransaction::Begin(*pool_);
  ASSERT_TRUE(snapshot.ok());
  int64_t before = 0;
  ASSERT_TRUE(snapshot
                  ->QueryRow("SELECT COUNT(*) FROM items", {},
                             [&](const Row& row) { return Scan(row, before); })
                  .ok());

  constexpr int kRows = 1000;  // a page each: more than the 2 MB a connection caches
  std::atomic<bool> written{false};
  Failures failures;
  std::thread writer([&] {
    auto tx = Transaction::Begin(*pool_);
    failures.Check(tx);
    if (!tx.ok()) return;
    const Value row[] = {std::string(3000, 'x')};
    for (int i = 0; i < kRows; ++i) {
      failures.Check(tx->Exec("INSERT INTO items (name) VALUES (?)", row));
    }
    written = true;
    failures.Check(tx->Commit());  // waits for the snapshot to end
  });
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!written && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(written.load()) << "the writer waits for the read beside it";
  int64_t during = 0;
  EXPECT_TRUE(snapshot
                  ->QueryRow("SELECT COUNT(*) FROM items", {},
                             [&](const Row& row) { return Scan(row, during); })
                  .ok());
  EXPECT_EQ(during, before);
  ASSERT_TRUE(snapshot->End().ok());
  writer.join();
  EXPECT_EQ(failures.messages, std::vector<std::string>{});
  EXPECT_EQ(Count(), 1 + kRows);
}

TEST_F(DbStore, FailedCommitIsRolledBack) {
  ASSERT_TRUE(Exec(*pool_,
                   "CREATE TABLE refs (item_id INTEGER REFERENCES items(id) "
                   "DEFERRABLE INITIALLY DEFERRED)")
                  .ok());
  {
    auto tx = Transaction::Begin(*pool_);
    ASSERT_TRUE(tx.ok());
    ASSERT_TRUE(tx->Exec("INSERT INTO items (name) VALUES ('orphan owner')").ok());
    ASSERT_TRUE(tx->Exec("INSERT INTO refs (item_id) VALUES (77)").ok());  // checked at commit
    auto committed = tx->Commit();
    ASSERT_FALSE(committed.ok());
    EXPECT_EQ(committed.error().message, "FOREIGN KEY constraint failed");
  }
  EXPECT_EQ(Count(), 0);
  EXPECT_EQ(Count("SELECT COUNT(*) FROM refs"), 0);
  // The connection is out of the transaction and serves the next one.
  auto next = Transaction::Begin(*pool_);
  ASSERT_TRUE(next.ok()) << next.error().message;
  ASSERT_TRUE(next->Exec("INSERT INTO items (name) VALUES ('next')").ok());
  ASSERT_TRUE(next->Commit().ok());
  EXPECT_EQ(Count(), 1);
}

// Connections opened after the first one enforce foreign keys too. A reader still running
// on one connection makes the nested statement take another.
TEST_F(DbStore, ForeignKeysOnEveryConnection) {
  ASSERT_TRUE(Exec(*pool_, "CREATE TABLE refs (item_id INTEGER REFERENCES items(id))").ok());
  ASSERT_TRUE(Exec(*pool_, "INSERT INTO items (id, name) VALUES (1, 'a')").ok());
  std::vector<int64_t> enforcement;
  auto outer = Query(*pool_, "PRAGMA foreign_keys", {}, [&](const Row& row) {
    enforcement.emplace_back();
    if (auto r = Scan(row, enforcement.back()); !r.ok()) return r;
    return QueryRow(*pool_, "PRAGMA foreign_keys", {}, [&](const Row& nested) {
      enforcement.emplace_back();
      return Scan(nested, enforcement.back());
    });
  });
  ASSERT_TRUE(outer.ok()) << outer.error().message;
  EXPECT_EQ(enforcement, (std::vector<int64_t>{1, 1}));
  EXPECT_TRUE(Exec(*pool_, "INSERT INTO refs (item_id) VALUES (1)").ok());
  auto dangling = Exec(*pool_, "INSERT INTO refs (item_id) VALUES (2)");
  ASSERT_FALSE(dangling.ok());
  EXPECT_EQ(dangling.error().message, "FOREIGN KEY constraint failed");
}

// Writers of one process queue at the pool's gate instead of failing each other with
// "database is locked", while readers keep going.
TEST_F(DbStore, ConcurrentWritersAndReadersNeverSeeLocked) {
  ASSERT_TRUE(Exec(*pool_, "CREATE TABLE counter (n INTEGER)").ok());
  ASSERT_TRUE(Exec(*pool_, "INSERT INTO counter VALUES (0)").ok());
  constexpr int kThreads = 9;
  constexpr int kRounds = 10;
  Failures failures;
  auto check = [&](const auto& result) { failures.Check(result); };
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const Value name[] = {std::to_string(t)};
      for (int round = 0; round < kRounds; ++round) {
        if (t % 3 == 2) {  // a reader
          int64_t items = 0;
          check(QueryRow(*pool_, "SELECT COUNT(*) FROM items", {},
                         [&](const Row& row) { return Scan(row, items); }));
          continue;
        }
        auto tx = Transaction::Begin(*pool_);
        check(tx);
        if (!tx.ok()) continue;
        int64_t n = 0;
        check(tx->QueryRow("SELECT n FROM counter", {},
                           [&](const Row& row) { return Scan(row, n); }));
        const Value next[] = {n + 1};
        check(tx->Exec("UPDATE counter SET n = ?", next));
        check(tx->Exec("INSERT INTO items (name) VALUES (?)", name));
        check(tx->Commit());
        check(Exec(*pool_, "INSERT INTO items (name) VALUES (?)", name));
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.messages, std::vector<std::string>{});
  constexpr int kWriters = kThreads - kThreads / 3;
  EXPECT_EQ(Count("SELECT n FROM counter"), kWriters * kRounds);
  EXPECT_EQ(Count(), 2 * kWriters * kRounds);
}

// Writers that commit back to back hold reads back for a while, never for good: a
// reader that snapshots the store again and again keeps getting in, and a writer that
// gives up before its commit lets the waiting reads in as well.
TEST_F(DbStore, ReadsKeepGettingInBesideWritersThatNeverPause) {
  constexpr int kReads = 30;
  constexpr int kMostCommits = 20000;  // ends the test should the reader be starved
  std::atomic<int> reads{0};
  std::atomic<int> commits{0};
  Failures failures;
  auto check = [&](const auto& result) { failures.Check(result); };
  std::vector<std::thread> writers;
  for (int w = 0; w < 2; ++w) {
    writers.emplace_back([&, w] {
      const Value name[] = {std::to_string(w)};
      while (reads < kReads && commits < kMostCommits) {
        auto tx = Transaction::Begin(*pool_);
        check(tx);
        if (!tx.ok()) continue;
        check(tx->Exec("INSERT INTO items (name) VALUES (?)", name));
        if (commits % 7 == 0) {
          check(tx->Rollback());  // leaves without a commit
        } else {
          check(tx->Commit());
        }
        ++commits;
      }
    });
  }
  std::thread reader([&] {
    for (int i = 0; i < kReads && commits < kMostCommits; ++i) {
      auto snapshot = ReadTransaction::Begin(*pool_);
      check(snapshot);
      if (!snapshot.ok()) continue;
      int64_t before = 0;
      int64_t after = 0;
      check(snapshot->QueryRow("SELECT COUNT(*) FROM items", {},
                               [&](const Row& row) { return Scan(row, before); }));
      std::this_thread::sleep_for(std::chrono::milliseconds(1));  // a slow listing
      check(snapshot->QueryRow("SELECT COUNT(*) FROM items", {},
                               [&](const Row& row) { return Scan(row, after); }));
      EXPECT_EQ(before, after);
      check(snapshot->End());
      ++reads;
    }
  });
  reader.join();
  for (auto& writer : writers) writer.join();
  EXPECT_EQ(failures.messages, std::vector<std::string>{});
  EXPECT_EQ(reads, kReads) << "after " << commits << " commits";
}

}  // namespace
}  // namespace db
