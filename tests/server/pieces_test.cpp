// A body sent in pieces, through the server's own connection loop on a socket pair: with
// its length announced, in chunks when the length is not known, and ended by closing on
// HTTP/1.0, and the connection carries the next request only where the framing allows.
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>

#include "server/http_server.h"

namespace {

// Answers every request with "abc" and "defg" in two pieces; the path says whether the
// length is announced.
void TwoPieces(middleware::ResponseWriter& w, const middleware::Request& r) {
  std::optional<std::uint64_t> size;
  if (r.path == "/known") size = 7;
  if (r.path == "/short") size = 9;
  (void)w.BeginBody(size);
  (void)w.WritePiece("abc");
  (void)w.WritePiece("defg");
}

// What the server sends for `requests`, written at once; the client side then half-closes
// and reads until the server closes.
std::string Exchange(std::string_view requests) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return "socketpair failed";
  std::thread serving([fd = fds[1]] { server::ServeSocket(fd, TwoPieces); });
  std::string replies;
  if (::write(fds[0], requests.data(), requests.size()) == static_cast<ssize_t>(requests.size())) {
    ::shutdown(fds[0], SHUT_WR);
    char buffer[4096];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) replies.append(buffer, n);
  }
  ::close(fds[0]);
  serving.join();
  return replies;
}

// The reply text without its Date field, which changes every second.
std::string WithoutDate(std::string text) {
  for (size_t at; (at = text.find("Date: ")) != std::string::npos;) {
    text.erase(at, text.find("\r\n", at) + 2 - at);
  }
  return text;
}

struct PiecesCase {
  std::string name;
  std::string requests;
  std::string replies;
};
void PrintTo(const PiecesCase& c, std::ostream* os) { *os << c.name; }

class ServerPieces : public testing::TestWithParam<PiecesCase> {};

TEST_P(ServerPieces, FrameTheBodyAsAnnounced) {
  EXPECT_EQ(WithoutDate(Exchange(GetParam().requests)), GetParam().replies);
}

const std::string kKnown = "GET /known HTTP/1.1\r\nHost: h\r\n\r\n";
const std::string kUnknown = "GET /unknown HTTP/1.1\r\nHost: h\r\n\r\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, ServerPieces,
    testing::Values(
        PiecesCase{"LengthKnownKeepsTheConnection", kKnown + kKnown,
                   "HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\nabcdefg"
                   "HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\nabcdefg"},
        PiecesCase{"ChunksKeepTheConnection", kUnknown + kKnown,
                   "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n4\r\ndefg\r\n"
                   "0\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\nabcdefg"},
        PiecesCase{"Http10EndsTheBodyByClosing", "GET /unknown HTTP/1.0\r\n\r\n" + kKnown,
                   "HTTP/1.0 200 OK\r\n\r\nabcdefg"},
        PiecesCase{"ShortOfTheAnnouncedLengthCloses",
                   "GET /short HTTP/1.1\r\nHost: h\r\n\r\n" + kKnown,
                   "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nabcdefg"},
        PiecesCase{"HeadSendsNoBody", "HEAD /unknown HTTP/1.1\r\nHost: h\r\n\r\n" + kKnown,
                   "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                   "HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\nabcdefg"}),
    [](const auto& info) { return info.param.name; });

// A reply of 4 MiB in pieces of 64 KiB; `failed` is set when a piece cannot be written.
struct LargeReply {
  static constexpr std::size_t kPiece = 64 * 1024;
  static constexpr std::size_t kPieces = 64;
  std::atomic<bool> failed = false;

  void operator()(middleware::ResponseWriter& w, const middleware::Request& /*r*/) {
    const std::string piece(kPiece, 'x');
    (void)w.BeginBody(kPiece * kPieces);
    for (std::size_t i = 0; i < kPieces; ++i) {
      if (w.WritePiece(piece)) failed = true;
    }
  }
};

// Serves one request for a large reply, with writes that may stall for `limit`, to a
// client that reads by `read`; true when the connection ended within 20 s.
bool ServeLargeReply(LargeReply& reply, std::chrono::milliseconds limit,
                     const std::function<void(int fd)>& read) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return false;
  std::future<void> serving = std::async(std::launch::async, [&reply, fd = fds[1], limit] {
    server::ServeSocket(fd, [&reply](auto& w, const auto& r) { reply(w, r); }, {limit});
  });
  const std::string request = kKnown;
  bool sent =
      ::write(fds[0], request.data(), request.size()) == static_cast<ssize_t>(request.size());
  if (sent) read(fds[0]);
  ::shutdown(fds[0], SHUT_WR);  // no further request
  bool ended = serving.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  ::close(fds[0]);
  return sent && ended;
}

// A client that reads nothing of its reply is dropped once a write has made no progress
// for the connection's limit (a minute in service; shortened here).
TEST(ServerStalledReader, IsDroppedAfterTheLimit) {
  LargeReply reply;
  EXPECT_TRUE(ServeLargeReply(reply, std::chrono::milliseconds(300), [](int) {}));
  EXPECT_TRUE(reply.failed);
}

// A slow client that keeps taking bytes, with pauses shorter than the limit, gets it all.
TEST(ServerStalledReader, SlowReaderGetsTheWholeReply) {
  LargeReply reply;
  std::size_t received = 0;
  EXPECT_TRUE(ServeLargeReply(reply, std::chrono::milliseconds(1000), [&received](int fd) {
    std::string buffer(LargeReply::kPiece, '\0');
    for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;) {
      received += static_cast<std::size_t>(n);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (received >= LargeReply::kPiece * LargeReply::kPieces) break;
    }
  }));
  EXPECT_FALSE(reply.failed);
  EXPECT_GE(received, LargeReply::kPiece * LargeReply::kPieces);
}

}  // namespace
