// A small blocking HTTP/1.1 client over POSIX sockets, so that tests can also send bytes
// no proper client would send and watch what the connection does afterwards.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace e2e {

struct Response {
  int status = 0;
  std::string status_line;  // "HTTP/1.1 200 OK"
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;

  // The first value of `name` (compared without regard to case).
  std::optional<std::string> Header(std::string_view name) const;
};

// "METHOD target HTTP/1.1", a Host field, `extra` fields (each ending in "\r\n") and the
// blank line.
std::string RequestText(std::string_view method, std::string_view target,
                        std::string_view extra = "");

// A whole POST: RequestText with `extra` fields and the body's Content-Length, then `body`.
std::string PostText(std::string_view target, std::string_view body, std::string_view extra = "");

// How a connection's socket meets the server's. On loopback the server's socket takes a
// few MB of a reply that the client does not read; over a real network it takes far less,
// and the rest stays with the server. kNarrow stands for such a network: segments of
// 1,400 bytes and a receive buffer of 4 KiB, set before connecting.
enum class Link { kLoopback, kNarrow };

// One TCP connection to 127.0.0.1. Reads and writes give up after 10 s, so a server that
// hangs fails the test instead of stalling it.
class Connection {
 public:
  explicit Connection(int port, Link link = Link::kLoopback);
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool connected() const { return fd_ >= 0; }
  bool Send(std::string_view bytes);
  // Reads one response; `head` for the answer to a HEAD request, which has no body.
  // Nothing when the connection ends or times out before a whole response.
  std::optional<Response> Read(bool head = false);
  // True when the server closes the connection without sending anything more.
  bool ClosedByServer();
  // Waits for some bytes from the server; false when the connection ends first.
  bool ReceiveSome() { return Fill(); }
  // Closes with a reset (SO_LINGER 0), as a client that vanishes does.
  void Reset();

 private:
  bool Fill();  // reads more bytes into pending_; false at end or failure

  int fd_ = -1;
  std::string pending_;
};

// Sends `raw` on a new connection and reads one response.
std::optional<Response> RoundTrip(int port, std::string_view raw, bool head = false);

}  // namespace e2e
