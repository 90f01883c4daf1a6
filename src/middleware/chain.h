// The middleware chain around the API router and the reply writers.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "middleware/http.h"
#include "middleware/json.h"

namespace middleware {

// Binds the store's pool to an endpoint, once, as the route table is built: the endpoint
// gets it with every request, which goes on unchanged.
RouteHandler WithDB(db::Pool& pool, Endpoint endpoint);
// Sets the four CORS headers; answers OPTIONS with 200 and an empty body at once.
Handler CORS(Handler next);
// Writes "[%s] %s %s %d %v" (method, path, completion time, status, elapsed) after the reply.
Handler Logging(Handler next);

// Records the status a handler sets, passing everything through to the wrapped writer.
class statusResponseWriter : public ResponseWriter {
 public:
  explicit statusResponseWriter(ResponseWriter& wrapped) : wrapped_(wrapped) {}
  Headers& Header() override { return wrapped_.Header(); }
  void WriteHeader(int code) override {
    statusCode = code;
    wrapped_.WriteHeader(code);
  }
  std::optional<std::string> Write(std::string_view bytes) override {
    return wrapped_.Write(bytes);
  }
  std::optional<std::string> BeginBody(std::optional<std::uint64_t> size) override {
    return wrapped_.BeginBody(size);
  }
  std::optional<std::string> WritePiece(std::string_view piece) override {
    return wrapped_.WritePiece(piece);
  }

  int statusCode = 200;

 private:
  ResponseWriter& wrapped_;
};

// "Content-Type: application/json", the status, the body and a line feed. A body that
// cannot be built is logged ("error encoding JSON response: %v") and answered 500
// {"error":"failed to encode response"} instead; a failed write is logged the same way.
void WriteJSON(ResponseWriter& w, int status, const JsonEncoder& data);
void WriteJSON(ResponseWriter& w, int status, const JsonMap& data);
// WriteJSON for a body built from something that must be let go before a slow client has
// taken it (a snapshot of the store): the body is written whole into `spool`, an empty
// file open for reading and writing; then `built` runs, and the reply is sent from the
// file, so that neither the body nor what it came from is held while the client reads. A
// spool that cannot be written is logged and answered like a body that cannot be built.
void WriteJSONThroughFile(ResponseWriter& w, int status, const JsonEncoder& data, int spool,
                          const std::function<void()>& built);
// {"error": message}; failures are not logged.
void WriteError(ResponseWriter& w, int status, std::string_view message);
// The plain-text reply: "text/plain; charset=utf-8", "nosniff", the message and a line feed.
void WritePlainError(ResponseWriter& w, int status, std::string_view message);
// The plain-text 404 reply: "404 page not found".
void WriteNotFound(ResponseWriter& w);

// Go-style duration text: "0s", "850ns", "1.5µs", "1.2345ms", "2.5s", "1m0s", "1h0m5s".
std::string DurationText(std::chrono::nanoseconds elapsed);

}  // namespace middleware
