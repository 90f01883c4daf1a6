// The HTTP/1.1 server: the only part of the system that touches sockets.
#pragma once

#include <chrono>
#include <string>

#include "base/result.h"
#include "middleware/http.h"

namespace server {

// A client that reads nothing of its reply for this long is dropped: a write that makes no
// progress for a minute ends the connection, so that a stalled reader holds neither its
// thread nor its reply for ever. Far longer than any living client pauses.
inline constexpr std::chrono::milliseconds kStalledWriteLimit{60'000};

// The time limits of a connection.
struct ConnectionLimits {
  std::chrono::milliseconds stalled_write = kStalledWriteLimit;
};

// Listens on every local address at `port` (a number or a service name, taken as given)
// and serves each connection on a thread of its own, handing every request to
// `handler`. Returns only when listening or accepting fails, with the failure's text
// ("listen tcp :8080: bind: Address already in use").
base::Error ListenAndServe(const std::string& port, middleware::Handler handler);

// Serves the requests of one already-connected stream socket on the calling thread, as
// ListenAndServe serves each accepted connection, and closes it when the connection ends.
// For driving the connection loop without a listener (the fuzz harness of fuzz/, and tests
// that shorten `limits`).
void ServeSocket(int fd, middleware::Handler handler, ConnectionLimits limits = {});

}  // namespace server
