// Clients that send or take a little now and then: with the limits made small by their
// settings, a request that has not arrived within its deadline and a reply that the client
// takes below the minimum rate end their connections, and whatever slot they held serves
// the next client.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <thread>

#include "server/http_client.h"
#include "server/server_process.h"

namespace e2e {
namespace {

using std::chrono::milliseconds;

// A request has 1.5 s from its first byte; a reply has to go at 16 KiB a second.
class SlowClients : public ServerTest {
 protected:
  void SetUp() override {
    settings_ = {"VELUMO_REQUEST_TIMEOUT_MS=1500", "VELUMO_REPLY_RATE_WINDOW_MS=1000",
                 "VELUMO_REPLY_RATE_BYTES=16384"};
    ServerTest::SetUp();
  }
};

// Sends `rest` one byte every 200 ms until the server ends the connection or 8 s have
// passed; whether the server ended it.
bool TrickleUntilDropped(Connection& connection, const std::string& rest) {
  for (std::size_t i = 0; i < 40; ++i) {
    if (!connection.Send(rest.substr(i % rest.size(), 1))) return true;
    std::this_thread::sleep_for(milliseconds(200));
  }
  return connection.ClosedByServer();
}

struct SenderCase {
  std::string name;
  std::string start;  // sent at once
  std::string rest;   // then a byte at a time
};
void PrintTo(const SenderCase& c, std::ostream* os) { *os << c.name; }

class SlowSender : public SlowClients, public testing::WithParamInterface<SenderCase> {};

// The restore's slot is free again as soon as the slow sender's deadline has passed: the
// next restore is answered (its empty document refused) while the trickle goes on.
TEST_P(SlowSender, LosesItsConnectionAndTheRestoreSlot) {
  Connection slow(port_);
  ASSERT_TRUE(slow.Send(GetParam().start));
  std::optional<bool> dropped;
  std::thread trickle([&] { dropped = TrickleUntilDropped(slow, GetParam().rest); });

  Response next = Call("POST", "/api/backup", "{}");
  EXPECT_EQ(next.status, 400) << next.body;
  trickle.join();
  EXPECT_EQ(dropped, true);
}

INSTANTIATE_TEST_SUITE_P(Cases, SlowSender,
                         testing::Values(SenderCase{"RestoreBody",
                                                    RequestText("POST", "/api/backup",
                                                                "Content-Type: application/json\r\n"
                                                                "Content-Length: 100000\r\n"),
                                                    "{\"format\":\"velumo-backup\"}"},
                                         SenderCase{"Header",
                                                    "POST /api/backup HTTP/1.1\r\nHost: a\r\n",
                                                    "X-Slow: aaaaaaaaaa\r\n"}),
                         [](const auto& info) { return info.param.name; });

struct ReaderCase {
  std::string name;
  std::string target;
  std::string next;  // what must answer 200 beside the slow reader
};
void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.name; }

class SlowReader : public SlowClients, public testing::WithParamInterface<ReaderCase> {};

// A reader that takes 4 KiB every half second over a narrow link loses its reply long
// before the end, while the next backup or large listing answers beside it.
TEST_P(SlowReader, LosesItsReplyWhileOthersAreAnswered) {
  FillLogbook(*dir_, 3000, 200);  // a backup and a full listing of about 4 MB each
  Connection slow(port_, Link::kNarrow);
  ASSERT_TRUE(slow.Send(RequestText("GET", GetParam().target)));
  std::size_t received = 0;
  bool dropped = false;
  std::thread reader([&] {
    for (int i = 0; i < 40 && !dropped; ++i) {
      dropped = !slow.ReceiveSome();
      if (!dropped) received += 4096;
      std::this_thread::sleep_for(milliseconds(500));
    }
  });
  std::this_thread::sleep_for(milliseconds(300));
  Response next = Call("GET", GetParam().next);
  EXPECT_EQ(next.status, 200);
  reader.join();
  EXPECT_TRUE(dropped);
  EXPECT_LT(received, std::size_t{1} << 20);
}

INSTANTIATE_TEST_SUITE_P(Cases, SlowReader,
                         testing::Values(ReaderCase{"Backup", "/api/backup", "/api/backup"},
                                         ReaderCase{"HugeListing", "/api/logs?limit=100000",
                                                    "/api/vehicles/1/statistics"}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace e2e
