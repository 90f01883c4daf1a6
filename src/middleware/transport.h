// The reply transport: how the endpoints' bodies reach the writer. Short bodies go out at
// once; long ones are kept within a shared budget or spooled to a file, and either way sent
// after the endpoint has returned, so that a client that reads slowly holds neither the
// records a body was built from nor any place the endpoint took to build it.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "middleware/http.h"
#include "middleware/json.h"

namespace middleware {

// A long body of up to this many bytes is kept in memory, piece by piece, while it is
// built and measured, and sent from there; a longer one goes to a spool file.
inline constexpr std::uint64_t kKeptBody = std::uint64_t{4} * 1024 * 1024;
// The bytes of all bodies kept at once, across every connection; a body that finds the
// budget spent goes to a spool file as a longer one does.
inline constexpr std::uint64_t kKeptBudget = std::uint64_t{32} * 1024 * 1024;
// The bytes of all spool files at once, across every connection; a body that finds this
// budget spent is built a second time as it is sent, holding what it is built from.
inline constexpr std::uint64_t kSpoolBudget = std::uint64_t{1} << 30;

// "Content-Type: application/json", the status, the body and a line feed. A body that
// cannot be built is logged ("error encoding JSON response: %v") and answered 500
// {"error":"failed to encode response"} instead; a failed write is logged the same way.
// A long body is kept within kKeptBody and kKeptBudget or spooled to a scratch file in the
// working directory (the store's) within kSpoolBudget, and sent after the endpoint has
// returned; when no spool can be written, it is built a second time as it is sent.
void WriteJSON(ResponseWriter& w, int status, const JsonEncoder& data);
void WriteJSON(ResponseWriter& w, int status, const JsonMap& data);
// WriteJSON for a body built from something that must be let go before a slow client has
// taken it (a snapshot of the store): the body is written whole into `spool`, an empty
// file open for reading and writing; then `built` runs, and the reply is sent from the
// file after the endpoint has returned, so that neither the body nor what it came from is
// held while the client reads. A spool that cannot be written is logged and answered like
// a body that cannot be built.
void WriteJSONThroughFile(ResponseWriter& w, int status, const JsonEncoder& data, int spool,
                          const std::function<void()>& built);
// Writes `body`, whose status and header fields are set, as the whole reply body: at once
// when it is short, otherwise through a spool file after the endpoint has returned (or
// directly when no spool can be written within kSpoolBudget). A failed write is not logged.
void WriteBody(ResponseWriter& w, std::string_view body);
// {"error": message}; failures are not logged.
void WriteError(ResponseWriter& w, int status, std::string_view message);
// The plain-text reply: "text/plain; charset=utf-8", "nosniff", the message and a line feed.
void WritePlainError(ResponseWriter& w, int status, std::string_view message);
// The plain-text 404 reply: "404 page not found".
void WriteNotFound(ResponseWriter& w);

}  // namespace middleware
