// The HTTP vocabulary shared by the server, the middlewares, the router and the
// endpoints, free of any socket library so that everything above the server compiles
// and tests without one.
#pragma once

#include <functional>
#include <memory>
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

// A key for request-context values, made from a text.
struct middlewareKey {
  std::string_view text;
};
inline constexpr middlewareKey DbKey{"db"};

// Values that middlewares attach to a request.
struct Context {
  db::Pool* db = nullptr;  // under DbKey, set by WithDB
};

// The store's pool under DbKey; never null for a request that came through the chain.
inline db::Pool& PoolOf(const Context& context, middlewareKey /*key*/ = DbKey) {
  return *context.db;
}

// A request body shared by every copy of its request: WithDB and the router copy the
// request to attach their context values, and a body of many megabytes must not be
// copied along each time. Converts implicitly from and to text, as a body is its text.
class SharedBody {
 public:
  SharedBody() = default;
  SharedBody(std::string text) : text_(std::make_shared<const std::string>(std::move(text))) {}

  operator std::string_view() const { return view(); }
  std::string_view view() const { return text_ ? std::string_view(*text_) : std::string_view(); }

 private:
  std::shared_ptr<const std::string> text_;
};

struct Request {
  std::string method;
  std::string path;       // URL path after percent-decoding, without the query
  std::string raw_query;  // the text after the first "?", undecoded
  Headers headers;
  SharedBody body;
  Context context;
};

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
  // Writes the next `size` bytes of the open file `fd` as the whole body, sending status
  // 200 first when no status was sent. The server streams them from the file; this
  // default reads them and hands them to Write, for writers that keep bodies in memory.
  virtual std::optional<std::string> WriteFile(int fd, std::uint64_t size);
};

using Handler = std::function<void(ResponseWriter&, const Request&)>;
using Middleware = std::function<Handler(Handler)>;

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
