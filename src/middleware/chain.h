// The middleware chain around the API router. Its endpoints write their replies through
// the transport, which comes with it.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <utility>

#include "middleware/http.h"
#include "middleware/json.h"
#include "middleware/transport.h"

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
  void SendAfterReturn(std::function<void(ResponseWriter&)> body) override {
    wrapped_.SendAfterReturn(std::move(body));
  }

  int statusCode = 200;

 private:
  ResponseWriter& wrapped_;
};

// Go-style duration text: "0s", "850ns", "1.5µs", "1.2345ms", "2.5s", "1m0s", "1h0m5s".
std::string DurationText(std::chrono::nanoseconds elapsed);

}  // namespace middleware
