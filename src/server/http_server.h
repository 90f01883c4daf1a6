// The HTTP/1.1 server: the only part of the system that touches sockets.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "middleware/http.h"

namespace server {

// A client that reads nothing of its reply for this long is dropped: a write that makes no
// progress for a minute ends the connection, so that a stalled reader holds neither its
// thread nor its reply for ever. Far longer than any living client pauses.
inline constexpr std::chrono::milliseconds kStalledWriteLimit{60'000};
// A request's header and body arrive within this time of its first byte, or the connection
// ends: a client that sends a byte now and then holds no slot for longer.
inline constexpr std::chrono::milliseconds kRequestLimit{60'000};
// While a reply is sent, the client takes at least kReplyRateBytes in every window of
// kReplyRateWindow, or the connection ends: a client that takes a little now and then holds
// no slot for longer than a window or two.
inline constexpr std::chrono::milliseconds kReplyRateWindow{10'000};
inline constexpr std::uint64_t kReplyRateBytes = std::uint64_t{16} * 1024;
// 1 MiB of request body for a route without a limit of its own: a log entry is well under a
// kilobyte and the bulk import posts row by row, so this only bounds what one client can
// make the server hold.
inline constexpr std::uint64_t kBodyLimit = std::uint64_t{1} << 20;

// The time limits of a connection.
struct ConnectionLimits {
  std::chrono::milliseconds stalled_write = kStalledWriteLimit;
  std::chrono::milliseconds request = kRequestLimit;
  std::chrono::milliseconds reply_rate_window = kReplyRateWindow;
  std::uint64_t reply_rate_bytes = kReplyRateBytes;
};

// The body limit of a request from its method and decoded path; nothing for kBodyLimit. A
// request whose limit is above kBodyLimit waits for the one large-body slot before its
// body is read.
using BodyLimitPolicy =
    std::function<std::optional<std::uint64_t>(std::string_view method, std::string_view path)>;

// What the program tells the server about its routes and its clients.
struct ServerPolicy {
  BodyLimitPolicy body_limit;  // none: kBodyLimit for every request
  ConnectionLimits limits;
};

// The connection limits, each shortened or lengthened by its environment variable when that
// holds a positive integer: VELUMO_REQUEST_TIMEOUT_MS, VELUMO_REPLY_RATE_WINDOW_MS and
// VELUMO_REPLY_RATE_BYTES.
ConnectionLimits LimitsFromEnvironment();

// Listens on every local address at `port` (a number or a service name, taken as given)
// and serves each connection on a thread of its own, handing every request to
// `handler`. Returns only when listening or accepting fails, with the failure's text
// ("listen tcp :8080: bind: Address already in use").
base::Error ListenAndServe(const std::string& port, middleware::Handler handler,
                           ServerPolicy policy = {});

// Serves the requests of one already-connected stream socket on the calling thread, as
// ListenAndServe serves each accepted connection, and closes it when the connection ends.
// For driving the connection loop without a listener (the fuzz harness of fuzz/, and tests
// that shorten `limits`).
void ServeSocket(int fd, middleware::Handler handler, ConnectionLimits limits = {},
                 BodyLimitPolicy body_limit = {});

}  // namespace server
