// What hostile clients can make the server hold: on a large logbook, huge listings read
// slowly or not at all, header floods, bodies that never arrive and long paths. While each
// load's connections are still open, a small listing answers and the server's resident
// memory stays under a bound that the unbounded server went far beyond.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "server/http_client.h"
#include "server/server_process.h"

namespace e2e {
namespace {

// 50,000 entries whose notes are 200 "<" each (written as six bytes apiece in JSON): a
// full listing is about 70 MB of text, and a page of them about 35 MB in memory.
constexpr int kEntries = 50'000;
// Resident memory the server may reach: two full pages at once and room to spare, where
// the eight stalled readers alone took it past 300 MB before large pages waited their turn,
// and the tiny-field floods past 500 MB before the header limit counted every piece.
constexpr long kBoundKiB = 200 * 1024;

// A field of /proc/<pid>/status in KiB ("VmHWM", "VmRSS"), or -1.
long StatusKiB(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(field + ":")) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

std::string Repeat(std::string_view unit, size_t count) {
  std::string text;
  text.reserve(unit.size() * count);
  for (size_t i = 0; i < count; ++i) text += unit;
  return text;
}

using Connections = std::vector<std::unique_ptr<Connection>>;

// `count` connections that each send `raw` and read nothing.
Connections SendOnEach(int port, int count, const std::string& raw, Link link = Link::kLoopback) {
  Connections connections;
  for (int i = 0; i < count; ++i) {
    connections.push_back(std::make_unique<Connection>(port, link));
    connections.back()->Send(raw);
  }
  return connections;
}

const std::string kHugeListing = RequestText("GET", "/api/logs?limit=10000000");

struct Load {
  std::string name;
  // Starts the load; the connections it gives stay open until the checks are done.
  std::function<Connections(int port)> start;
  // How long the server takes in what it was sent and builds what it can before the checks.
  std::chrono::milliseconds settle{1000};
};

// Readers that take 64 KiB every 50 ms for two seconds, on threads of their own.
Connections SlowReaders(int port) {
  Connections connections = SendOnEach(port, 4, kHugeListing);
  std::vector<std::thread> readers;
  for (auto& connection : connections) {
    readers.emplace_back([&connection] {
      for (int i = 0; i < 40 && connection->ReceiveSome(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    });
  }
  for (std::thread& reader : readers) reader.join();
  return connections;
}

// The listings last: a page whose client has gone is still built once its turn comes.
const Load kLoads[] = {
    {"TinyFieldFloods",
     [](int port) {
       return SendOnEach(port, 32, RequestText("GET", "/api/fuels", Repeat("a:\r\n", 250'000)));
     }},
    {"FieldOf70000Bytes",
     [](int port) {
       return SendOnEach(
           port, 32, RequestText("GET", "/api/fuels", "X: " + std::string(70'000, 'x') + "\r\n"));
     }},
    {"BodiesThatNeverArrive",
     [](int port) {
       return SendOnEach(port, 32, RequestText("POST", "/api/logs", "Content-Length: 1048576\r\n"));
     }},
    {"LongPaths",
     [](int port) {
       Connections connections =
           SendOnEach(port, 100, RequestText("GET", "/api/" + std::string(60'000, 'p')));
       Connections megabyte =
           SendOnEach(port, 20, RequestText("GET", "/api/" + std::string(1 << 20, 'p')));
       for (auto& connection : megabyte) connections.push_back(std::move(connection));
       return connections;
     }},
    // Pages below the large-listing threshold never wait, and each is about 3 MB of text,
    // most of which a network leaves with the server: kept whole while they were sent, fifty
    // of them took the server past 230 MB. (Before the huge listings, whose pages are
    // still built after their clients have gone.)
    {"StalledSmallPages",
     [](int port) {
       return SendOnEach(port, 50, RequestText("GET", "/api/logs?limit=2000"), Link::kNarrow);
     },
     std::chrono::milliseconds(5000)},
    // A vehicle's statistics hold every fill of it while they are sent (about 14 MB here):
    // twenty stalled readers of them took the server past 280 MB before they took their
    // share of the large-page budget.
    {"StalledStatistics",
     [](int port) {
       return SendOnEach(port, 20, RequestText("GET", "/api/vehicles/1/statistics"), Link::kNarrow);
     },
     std::chrono::milliseconds(5000)},
    {"SlowReaders", SlowReaders, std::chrono::milliseconds(2000)},
    {"StalledReaders", [](int port) { return SendOnEach(port, 8, kHugeListing); },
     std::chrono::milliseconds(3000)},
};

// Runs each load in turn on the server of `pid`: while its connections are open, a small
// listing of `entries` answers and the peak resident memory stays below `bound_kib`.
void ExpectLoadsWithin(int port, pid_t pid, std::span<const Load> loads, int entries,
                       long bound_kib) {
  for (const Load& load : loads) {
    SCOPED_TRACE(load.name);
    Connections hostile = load.start(port);
    std::this_thread::sleep_for(load.settle);

    // The logbook still answers beside the load.
    std::optional<Response> listing = RoundTrip(port, RequestText("GET", "/api/logs?limit=5"));
    ASSERT_TRUE(listing);
    EXPECT_EQ(listing->status, 200);
    EXPECT_NE(listing->body.find("\"total\":" + std::to_string(entries)), std::string::npos);

    const long peak = StatusKiB(pid, "VmHWM");
    const long resident = StatusKiB(pid, "VmRSS");
    std::printf("%-22s resident %6ld KiB, peak so far %6ld KiB\n", load.name.c_str(), resident,
                peak);
    EXPECT_GT(peak, 0);
    EXPECT_LT(peak, bound_kib);
  }
}

TEST_F(ServerTest, HostileLoadsStayWithinTheMemoryBound) {
  // Sanitizers keep shadow memory and freed blocks of their own, so resident figures
  // mean something only in a build without them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "memory bounds are measured in a build without sanitizers";
#endif
  FillLogbook(*dir_, kEntries, 200);
  ExpectLoadsWithin(port_, server_->pid(), kLoads, kEntries, kBoundKiB);
}

// Entries and reminders with the longest notes: 3,000 entries of 10,000 "<" (60 KB each in
// JSON, so a page of 500 is 30 MB of text) and 400 reminders of 10,000 "€" (a calendar feed
// of 12.6 MB, whose building takes the server about 45 MB for a second or two).
constexpr int kNotedEntries = 3000;
constexpr int kNotedReminders = 400;
// What the service's unit allows is twice this.
constexpr long kNotedBoundKiB = 256 * 1024;

// `count` clients that send `raw` at once and read their replies whole, on threads; a
// reply may wait its turn in the budget for longer than one read waits.
Connections ReadersOf(int port, int count, const std::string& raw) {
  Connections connections = SendOnEach(port, count, raw);
  std::vector<std::thread> readers;
  for (auto& connection : connections) {
    readers.emplace_back([&connection] {
      std::optional<Response> reply;
      for (int turn = 0; turn < 6 && !reply; ++turn) reply = connection->Read();
      ASSERT_TRUE(reply);
      EXPECT_EQ(reply->status, 200);
    });
  }
  for (std::thread& reader : readers) reader.join();
  return connections;
}

const std::string kFeed = RequestText("GET", "/api/reminders.ics");

// Before, pages of up to 500 entries took no part in the listing budget, and the feed in
// none, and every reply held its page while a client took it: with 1,000 reminders, 24
// stalled clients of 500 such entries took the server to 387 MB, eight of 500 reminders to
// 226 MB, four feeds read at once to 477 MB and eight stalled ones to 806 MB.
const Load kNotedLoads[] = {
    {"StalledNotedPages",
     [](int port) {
       return SendOnEach(port, 24, RequestText("GET", "/api/logs?limit=500"), Link::kNarrow);
     },
     std::chrono::milliseconds(5000)},
    {"StalledReminderPages",
     [](int port) {
       return SendOnEach(port, 8, RequestText("GET", "/api/reminders?limit=500"), Link::kNarrow);
     },
     std::chrono::milliseconds(5000)},
    {"FeedReaders", [](int port) { return ReadersOf(port, 4, kFeed); }},
    {"StalledFeedReaders", [](int port) { return SendOnEach(port, 8, kFeed, Link::kNarrow); },
     std::chrono::milliseconds(8000)},
};

TEST_F(ServerTest, LongNotesStayWithinTheMemoryBound) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "memory bounds are measured in a build without sanitizers";
#endif
  FillLogbook(*dir_, kNotedEntries, 10'000);
  const std::string note = Repeat("\u20ac", 10'000);
  for (int i = 0; i < kNotedReminders; ++i) {
    Response created = Call("POST", "/api/reminders",
                            R"({"vehicle_id":1,"title":"Check )" + std::to_string(i) +
                                R"(","due_date":"2030-01-01","note":")" + note + "\"}");
    ASSERT_EQ(created.status, 201) << created.body;
  }
  ExpectLoadsWithin(port_, server_->pid(), kNotedLoads, kNotedEntries, kNotedBoundKiB);
}

}  // namespace
}  // namespace e2e
