// The HTTP vocabulary shared by the server, the middlewares, the router and the
// endpoints, free of any socket library so that everything below the server compiles
// and tests without one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace db {
class Pool;
}

namespace middleware {

struct HeaderField {
  std::string name;
  std::string value;
};

// Header fields in the order they were first set; names compare without regard to case.
struct Headers {
  std::vector<HeaderField> fields;
};

// Sets `name` to `value`, replacing any earlier value.
void SetHeader(Headers& headers, std::string_view name, std::string value);
// The value of `name`, or nullptr.
const std::string* GetHeader(const Headers& headers, std::string_view name);

struct Request {
  std::string method;
  std::string path;       // URL path after percent-decoding, without the query
  std::string raw_query;  // the text after the first "?", undecoded
  Headers headers;
  std::string body;
};

// One path parameter of the route that matched a request: its name in the route's
// pattern and the text it took from the request path.
struct PathParam {
  std::string_view name;
  std::string_view value;
};

// The path parameters of the route that matched, in pattern order. Views into the route
// table and the request path: valid while the request is served.
struct PathParams {
  std::vector<PathParam> entries;
};

// The text the parameter `name` took (a later one of the same name wins); empty when the
// route has none of that name.
std::string_view PathValue(const PathParams& params, std::string_view name);

// The reply side of one request. The server writes to the client; statusResponseWriter
// records the status on the way; tests record everything.
class ResponseWriter {
 public:
  virtual ~ResponseWriter() = default;
  // The reply's header fields; changes after the status has been sent have no effect.
  virtual Headers& Header() = 0;
  // Sends the status (and the header fields). Only the first call reaches the client.
  virtual void WriteHeader(int status) = 0;
  // Writes body bytes, sending status 200 first when no status was sent. Returns the
  // text of the write failure, if any.
  virtual std::optional<std::string> Write(std::string_view bytes) = 0;
  // Sends the status (200 when none was set) and the header fields for a body that
  // follows in pieces through WritePiece, so that a large body never has to be held whole:
  // `size` bytes when the length is known beforehand, otherwise framed as the connection
  // allows (chunks, or the end of the connection). Returns the text of the write failure,
  // if any. This default does nothing, for writers that keep bodies in memory.
  virtual std::optional<std::string> BeginBody(std::optional<std::uint64_t> size);
  // Writes the next piece of a body begun with BeginBody. This default hands it to Write.
  virtual std::optional<std::string> WritePiece(std::string_view piece);
  // Writes the next `size` bytes of the open file `fd` as the whole body, sending status
  // 200 first when no status was sent: begins the body with its length and writes the
  // file in pieces of kBodyPiece bytes.
  std::optional<std::string> WriteFile(int fd, std::uint64_t size);
  // Has `body` send the reply's body (through this writer's BeginBody and WritePiece) once
  // the handler has returned, so that nothing the handler holds, waits for or has taken
  // (a page, a place in a budget, a slot) stays with a client that reads slowly; `body`
  // holds what it sends and reports its own failures. This default sends it at once, for
  // writers that keep bodies in memory.
  virtual void SendAfterReturn(std::function<void(ResponseWriter&)> body);
};

// The size of the pieces in which a long body is written: one piece at a time is held.
inline constexpr std::size_t kBodyPiece = std::size_t{128} * 1024;

using Handler = std::function<void(ResponseWriter&, const Request&)>;

// An API endpoint: answers a request with the store's pool and the path parameters of the
// route that matched it.
using Endpoint = std::function<void(ResponseWriter&, const Request&, db::Pool&, const PathParams&)>;

// An endpoint as the route table holds it, with the store's pool bound (see WithDB).
using RouteHandler = std::function<void(ResponseWriter&, const Request&, const PathParams&)>;

// A writer that keeps everything in memory: used by tests and by tools.
class RecordingWriter : public ResponseWriter {
 public:
  Headers& Header() override { return headers; }
  void WriteHeader(int code) override {
    if (!status) status = code;
  }
  std::optional<std::string> Write(std::string_view bytes) override {
    if (!status) status = 200;
    body.append(bytes);
    return std::nullopt;
  }

  Headers headers;
  std::optional<int> status;
  std::string body;
};

}  // namespace middleware
