// Boost 1.74's Asio needs <utility> before any of its headers under C++20.
#include <utility>
// (keep the line above first)
#include "server/http_server.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/system/system_error.hpp>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <thread>

#include "base/log.h"
#include "base/text.h"
#include "base/time_text.h"
#include "server/http_date.h"
#include "server/request_target.h"

namespace server {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// The request line and header fields together: 64 KiB, and at most 100 fields. Every field
// costs an allocation beside its bytes, so the count bounds what a flood of tiny fields
// makes one request hold; browsers send a dozen or two.
constexpr std::size_t kHeaderLimit = std::size_t{64} * 1024;
constexpr std::size_t kFieldLimit = 100;
// Whether a byte may appear in a reply's header field; a handler's CR or LF must never
// split the header.
bool IsFieldText(std::string_view text) {
  for (char c : text) {
    if (c == '\r' || c == '\n' || c == '\0') return false;
  }
  return true;
}

const std::string& HttpDate() {
  thread_local base::SecondText date;
  return base::TextOfSecond(date, std::time(nullptr), FormatHttpDate);
}

// The write side of a connection, for Beast's and Asio's synchronous writers (a
// SyncWriteStream): each write waits at most `limit` for the client to take any byte, then
// fails with timed_out. (SO_SNDTIMEO alone would not do: Asio's blocking write waits on
// for the socket when the time-out ends the send.) MSG_NOSIGNAL: a vanished client is a
// failed write, never a SIGPIPE that would end the process.
class TimedWriteStream {
 public:
  using executor_type = tcp::socket::executor_type;

  TimedWriteStream(tcp::socket& socket, const ConnectionLimits& limits)
      : socket_(socket), limit_(limits.stalled_write), limits_(limits) {}

  // A reply begins: its rate is measured from its first write on.
  void BeginReply() { window_start_.reset(); }
  // Whether a write failed because the client took too little too slowly.
  bool timed_out() const { return timed_out_; }

  executor_type get_executor() { return socket_.get_executor(); }

  template <class ConstBufferSequence>
  std::size_t write_some(const ConstBufferSequence& buffers, beast::error_code& ec) {
    std::array<iovec, 16> pieces{};
    std::size_t count = 0;
    for (auto it = asio::buffer_sequence_begin(buffers);
         it != asio::buffer_sequence_end(buffers) && count < pieces.size(); ++it) {
      asio::const_buffer buffer(*it);
      if (buffer.size() == 0) continue;
      pieces[count++] = iovec{const_cast<void*>(buffer.data()), buffer.size()};
    }
    ec = {};
    if (count == 0) return 0;
    return Send(pieces.data(), count, ec);
  }

  // The throwing form, which the stream concept asks for; this server never calls it.
  template <class ConstBufferSequence>
  std::size_t write_some(const ConstBufferSequence& buffers) {
    beast::error_code ec;
    std::size_t sent = write_some(buffers, ec);
    if (ec) throw boost::system::system_error(ec);
    return sent;
  }

 private:
  std::size_t Send(iovec* pieces, std::size_t count, beast::error_code& ec) {
    msghdr message{};
    message.msg_iov = pieces;
    message.msg_iovlen = count;
    const auto deadline = std::chrono::steady_clock::now() + limit_;
    if (!window_start_) window_start_ = std::chrono::steady_clock::now();
    while (true) {
      ssize_t sent = ::sendmsg(socket_.native_handle(), &message, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (sent >= 0) {
        window_bytes_ += static_cast<std::uint64_t>(sent);
        return static_cast<std::size_t>(sent);
      }
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) {
        ec = beast::error_code(errno, boost::system::system_category());
        return 0;
      }
      if (!KeepsTheRate()) return TimedOut(ec);
      const auto now = std::chrono::steady_clock::now();
      auto left = std::chrono::ceil<std::chrono::milliseconds>(
          std::min(deadline, *window_start_ + limits_.reply_rate_window) - now);
      if (deadline <= now) return TimedOut(ec);
      left = std::max(left, std::chrono::milliseconds(1));
      pollfd poll_fd{socket_.native_handle(), POLLOUT, 0};
      if (::poll(&poll_fd, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) {
        ec = beast::error_code(errno, boost::system::system_category());
        return 0;
      }
    }
  }

  std::size_t TimedOut(beast::error_code& ec) {
    timed_out_ = true;
    ec = asio::error::timed_out;
    return 0;
  }

  // Whether the client took its due in every window that has ended; a new window begins
  // where one ends.
  bool KeepsTheRate() {
    const auto now = std::chrono::steady_clock::now();
    if (now < *window_start_ + limits_.reply_rate_window) return true;
    if (window_bytes_ < limits_.reply_rate_bytes) return false;
    window_start_ = now;
    window_bytes_ = 0;
    return true;
  }

  tcp::socket& socket_;
  std::chrono::milliseconds limit_;
  const ConnectionLimits& limits_;
  std::optional<std::chrono::steady_clock::time_point> window_start_;
  std::uint64_t window_bytes_ = 0;
  bool timed_out_ = false;
};

// The read side of a connection, for Beast's synchronous reader (a SyncReadStream): once a
// request has begun, each read waits only until the request's deadline, then fails with
// timed_out. Between requests it waits as long as the client stays idle.
class TimedReadStream {
 public:
  using executor_type = tcp::socket::executor_type;

  explicit TimedReadStream(tcp::socket& socket) : socket_(socket) {}

  executor_type get_executor() { return socket_.get_executor(); }

  // Reads wait until `deadline`; kNoDeadline lets them wait as long as the client is idle.
  static constexpr std::chrono::steady_clock::time_point kNoDeadline =
      std::chrono::steady_clock::time_point::max();
  void SetDeadline(std::chrono::steady_clock::time_point deadline) { deadline_ = deadline; }
  bool HasDeadline() const { return deadline_ != kNoDeadline; }

  template <class MutableBufferSequence>
  std::size_t read_some(const MutableBufferSequence& buffers, beast::error_code& ec) {
    ec = {};
    if (HasDeadline() && !AwaitBytes(ec)) return 0;
    return socket_.read_some(buffers, ec);
  }

  // The throwing form, which the stream concept asks for; this server never calls it.
  template <class MutableBufferSequence>
  std::size_t read_some(const MutableBufferSequence& buffers) {
    beast::error_code ec;
    std::size_t received = read_some(buffers, ec);
    if (ec) throw boost::system::system_error(ec);
    return received;
  }

 private:
  // Waits until the socket has something to read (or has ended) before the deadline.
  bool AwaitBytes(beast::error_code& ec) {
    while (true) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ -
                                                               std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        ec = asio::error::timed_out;
        return false;
      }
      pollfd poll_fd{socket_.native_handle(), POLLIN, 0};
      const int ready = ::poll(&poll_fd, 1, static_cast<int>(left.count()));
      if (ready > 0) return true;
      if (ready < 0 && errno != EINTR) {
        ec = beast::error_code(errno, boost::system::system_category());
        return false;
      }
    }
  }

  tcp::socket& socket_;
  std::chrono::steady_clock::time_point deadline_ = kNoDeadline;
};

// The reply side of one request. Header fields are collected; the first status is kept.
// A body goes out either whole, with the first Write (status, header and body together
// with their Content-Length), or in pieces after BeginBody: with the length announced
// there, or in chunks when it is not known (on HTTP/1.0, ended by closing instead).
class connResponseWriter : public middleware::ResponseWriter {
 public:
  connResponseWriter(TimedWriteStream& socket, unsigned version, bool keep_alive, bool head)
      : socket_(socket), version_(version), keep_alive_(keep_alive), head_(head) {}

  middleware::Headers& Header() override { return headers_; }

  void WriteHeader(int status) override {
    if (!status_) status_ = status;
  }

  std::optional<std::string> Write(std::string_view bytes) override {
    if (sent_ || late_body_) return std::string("http: reply body already written");
    return Send(bytes);
  }

  std::optional<std::string> BeginBody(std::optional<std::uint64_t> size) override {
    if (sent_ || late_body_) return std::string("http: reply body already written");
    sent_ = true;
    in_pieces_ = true;
    left_ = size;
    chunked_ = !size && version_ >= 11;
    if (!size && !chunked_) keep_alive_ = false;  // the end of the connection ends the body
    http::response<http::empty_body> reply = Reply<http::empty_body>(size);
    http::response_serializer<http::empty_body> serializer(reply);
    beast::error_code ec;
    http::write_header(socket_, serializer, ec);
    return Failed(ec);
  }

  // (Not sendfile for files: it raises SIGPIPE on a vanished client, which would end the
  // process; TimedWriteStream's writes do not.)
  std::optional<std::string> WritePiece(std::string_view piece) override {
    if (!in_pieces_) return std::string("http: reply body not begun");
    if (failed_) return std::string("http: reply already failed");
    if (head_ || !HasBody() || piece.empty()) return std::nullopt;
    if (left_) {
      if (piece.size() > *left_) {
        failed_ = true;
        return std::string("http: reply body longer than announced");
      }
      *left_ -= piece.size();
    }
    beast::error_code ec;
    if (chunked_) {
      char size_line[24];
      int length = std::snprintf(size_line, sizeof size_line, "%zx\r\n", piece.size());
      const std::array<asio::const_buffer, 3> chunk{
          asio::buffer(size_line, static_cast<std::size_t>(length)),
          asio::buffer(piece.data(), piece.size()), asio::buffer("\r\n", 2)};
      asio::write(socket_, chunk, ec);
    } else {
      asio::write(socket_, asio::buffer(piece.data(), piece.size()), ec);
    }
    return Failed(ec);
  }

  void SendAfterReturn(std::function<void(ResponseWriter&)> body) override {
    if (!sent_ && !late_body_) late_body_ = std::move(body);
  }

  // After the handler: a body left for this moment is sent; a reply that sent nothing gets
  // its status with an empty body; a body in chunks gets its last chunk. A body shorter
  // than announced leaves the client waiting for the rest, so the connection ends.
  void Finish() {
    if (late_body_) {
      std::function<void(ResponseWriter&)> body = std::move(late_body_);
      late_body_ = nullptr;
      body(*this);
    }
    if (!sent_) {
      Send({});
      return;
    }
    if (!in_pieces_ || failed_) return;
    if (left_ && *left_ > 0 && !head_ && HasBody()) failed_ = true;
    if (chunked_ && !head_ && HasBody()) {
      beast::error_code ec;
      asio::write(socket_, asio::buffer("0\r\n\r\n", 5), ec);
      Failed(ec);
    }
  }

  // Whether the connection can carry another request.
  bool reusable() const { return keep_alive_ && !failed_; }

 private:
  int Status() const {
    int status = status_.value_or(200);
    return status < 100 || status > 999 ? 500 : status;
  }

  // 1xx, 204 and 304 replies have no body and no length.
  bool HasBody() const {
    int status = Status();
    return status >= 200 && status != 204 && status != 304;
  }

  // Status line and fields of a reply whose body has `body_size` bytes, or, when the size
  // is not known, whose body comes in chunks (HTTP/1.1) or until the connection ends.
  template <class Body>
  http::response<Body> Reply(std::optional<std::uint64_t> body_size) const {
    http::response<Body> reply;
    reply.version(version_);
    reply.result(static_cast<unsigned>(Status()));
    for (const middleware::HeaderField& field : headers_.fields) {
      if (!field.name.empty() && IsFieldText(field.name) && IsFieldText(field.value)) {
        reply.insert(field.name, field.value);
      }
    }
    if (reply.find(http::field::date) == reply.end()) reply.set(http::field::date, HttpDate());
    reply.erase(http::field::content_length);
    reply.erase(http::field::transfer_encoding);
    if (HasBody() && body_size) reply.set(http::field::content_length, std::to_string(*body_size));
    if (HasBody() && !body_size && version_ >= 11) {
      reply.set(http::field::transfer_encoding, "chunked");
    }
    reply.keep_alive(keep_alive_);
    return reply;
  }

  std::optional<std::string> Send(std::string_view body) {
    sent_ = true;
    http::response<http::buffer_body> reply = Reply<http::buffer_body>(body.size());
    bool with_body = HasBody() && !head_ && !body.empty();
    reply.body().data = with_body ? const_cast<char*>(body.data()) : nullptr;
    reply.body().size = with_body ? body.size() : 0;
    reply.body().more = false;

    beast::error_code ec;
    http::write(socket_, reply, ec);
    return Failed(ec);
  }

  // The failure's text, remembered so that the connection is not used again.
  std::optional<std::string> Failed(const beast::error_code& ec) {
    if (!ec) return std::nullopt;
    failed_ = true;
    return ec.message();
  }

  TimedWriteStream& socket_;
  unsigned version_;
  bool keep_alive_;
  bool head_;
  middleware::Headers headers_;
  std::optional<int> status_;
  bool sent_ = false;
  bool failed_ = false;
  bool in_pieces_ = false;             // the body goes out through WritePiece
  bool chunked_ = false;               // ... framed in chunks
  std::optional<std::uint64_t> left_;  // ... and this much of its announced length is due
  std::function<void(ResponseWriter&)> late_body_;  // sent once the handler has returned
};

// Lets a reply sent just before closing reach the client: stop sending, then read and
// drop what the client still sends for a short while, so that unread bytes do not make
// the kernel reset the connection before the client has read the reply.
void LingeringClose(tcp::socket& socket) {
  beast::error_code ec;
  socket.shutdown(tcp::socket::shutdown_send, ec);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  char sink[16 * 1024];
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd poll_fd{socket.native_handle(), POLLIN, 0};
    int ready = ::poll(&poll_fd, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    ssize_t n = ::recv(socket.native_handle(), sink, sizeof sink, MSG_DONTWAIT);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;
  }
  socket.close(ec);
}

// A plain-text reply from the server itself to a request it cannot hand on; the
// connection closes after it.
void RefuseAndClose(tcp::socket& socket, TimedWriteStream& out, std::string_view status_text) {
  std::string reply = "HTTP/1.1 ";
  reply.append(status_text);
  reply.append("\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n");
  reply.append("Content-Length: " + std::to_string(status_text.size()) + "\r\n\r\n");
  reply.append(status_text);
  beast::error_code ec;
  asio::write(out, asio::buffer(reply), ec);
  if (ec) return;  // the client is gone
  LingeringClose(socket);
}

// Answers a failed read: a malformed or oversized request gets its 4xx; a client that
// closed or reset the connection, before or during a request, is simply left.
void AnswerReadFailure(tcp::socket& socket, TimedWriteStream& out, const beast::error_code& ec) {
  if (ec == http::error::header_limit) {
    RefuseAndClose(socket, out, "431 Request Header Fields Too Large");
  } else if (ec == http::error::body_limit) {
    RefuseAndClose(socket, out, "413 Request Entity Too Large");
  } else if (ec == http::error::end_of_stream || ec == http::error::partial_message) {
    return;
  } else if (ec.category() == http::make_error_code(http::error::bad_target).category()) {
    RefuseAndClose(socket, out, "400 Bad Request");
  }
}

// Reads a request's header into `parser`, within `request_limit` of its first byte. A header above
// kHeaderLimit or with more than kFieldLimit fields fails as http::error::header_limit, checked
// after every piece read, so that no more than one piece past either limit is ever parsed. (Beast's
// own limit applies to each piece on its own: fields parsed from earlier pieces are not counted, so
// a flood of tiny fields would be read whole. A field too large for Beast's field store
// would throw.) The ends of the stream read as Beast's reads give them.
void ReadHeader(TimedReadStream& socket, beast::flat_buffer& buffer,
                http::request_parser<http::string_body>& parser, beast::error_code& ec,
                std::chrono::milliseconds request_limit) {
  constexpr std::size_t kPiece = std::size_t{16} * 1024;
  parser.header_limit(static_cast<std::uint32_t>(kHeaderLimit));
  std::size_t header_size = 0;
  try {
    while (true) {
      if (buffer.size() > 0) {
        // The request has begun: its header and body arrive within the limit from here.
        if (!socket.HasDeadline()) {
          socket.SetDeadline(std::chrono::steady_clock::now() + request_limit);
        }
        const std::size_t used = parser.put(buffer.data(), ec);
        buffer.consume(used);
        header_size += used;
        const auto& header = parser.get();
        if (header_size > kHeaderLimit ||
            static_cast<std::size_t>(std::distance(header.begin(), header.end())) > kFieldLimit) {
          ec = http::error::header_limit;
          return;
        }
        if (ec != http::error::need_more) return;  // the header is done, or malformed
      }
      const std::size_t received = socket.read_some(buffer.prepare(kPiece), ec);
      if (ec == asio::error::eof) {
        ec = parser.got_some() ? http::error::partial_message : http::error::end_of_stream;
      }
      if (ec) return;
      buffer.commit(received);
    }
  } catch (const std::length_error&) {
    ec = http::error::header_limit;
  }
}

// Whether a request's framing is one this server reads exactly as the client meant it.
// The only transfer coding it takes is a single "chunked": anything else would leave the
// body unframed, and its bytes would be read as another request. So a Transfer-Encoding
// field, when there is one, must be the only one and hold "chunked" alone: no list, no
// parameters, no empty elements, which a list reader such as http::token_list would skip
// or cut off and so let through. HTTP/1.0 has no transfer codings at all, and an HTTP/1.1
// request names exactly one Host.
bool IsSoundlyFramed(const http::request_parser<http::string_body>& parser) {
  const auto& header = parser.get();
  const size_t codings = header.count(http::field::transfer_encoding);
  if (codings > 1) return false;
  if (codings == 1) {
    const std::string_view coding =
        base::Trim(header[http::field::transfer_encoding], base::kFieldBlanks);
    if (header.version() < 11 || !beast::iequals(coding, "chunked")) return false;
  }
  const size_t hosts = header.count(http::field::host);
  return header.version() >= 11 ? hosts == 1 : hosts <= 1;
}

bool ExpectsContinue(const http::request_parser<http::string_body>& parser) {
  const auto& header = parser.get();
  auto expect = header.find(http::field::expect);
  return header.version() >= 11 && expect != header.end() &&
         beast::iequals(expect->value(), "100-continue");
}

// The body limit of a request, known from its header: the policy's for its method and path,
// kBodyLimit when the policy gives none.
std::uint64_t BodyLimitFor(const BodyLimitPolicy& policy,
                           const http::request_parser<http::string_body>& parser) {
  if (!policy) return kBodyLimit;
  std::optional<RequestTarget> target = ParseRequestTarget(parser.get().target());
  if (!target) return kBodyLimit;
  const beast::string_view method = parser.get().method_string();
  return policy(std::string_view(method.data(), method.size()), target->path).value_or(kBodyLimit);
}

// What every connection of one server shares.
struct Served {
  middleware::Handler handler;
  BodyLimitPolicy body_limit;
  // Held by the one request whose body may exceed the ordinary limit (a restore) from
  // before its body is read until its reply is written: its body and the tree parsed from
  // it cost many times the ordinary limit, so only one is in memory at a time.
  std::mutex large_body;
};

// Serves the requests of one connection, one after another, until the client closes,
// a reply ends the connection, or something fails.
void ServeConnection(tcp::socket socket, Served& served, ConnectionLimits limits) {
  TimedWriteStream out(socket, limits);
  TimedReadStream in(socket);
  beast::flat_buffer buffer;
  beast::error_code ec;
  while (true) {
    http::request_parser<http::string_body> parser;
    // No limit while the header is read; the request's own once its method and target are
    // known.
    parser.body_limit(std::numeric_limits<std::uint64_t>::max());
    in.SetDeadline(TimedReadStream::kNoDeadline);

    // Read the header, answer "Expect: 100-continue", then read the body.
    ReadHeader(in, buffer, parser, ec, limits.request);
    if (ec) return AnswerReadFailure(socket, out, ec);
    if (!IsSoundlyFramed(parser)) return RefuseAndClose(socket, out, "400 Bad Request");
    const std::uint64_t body_limit = BodyLimitFor(served.body_limit, parser);
    parser.body_limit(body_limit);
    if (parser.content_length().value_or(0) > body_limit) {
      return AnswerReadFailure(socket, out, http::error::body_limit);
    }
    // Taken before "100 Continue", so a waiting client has not started sending yet.
    std::unique_lock<std::mutex> large_body_slot;
    if (body_limit > kBodyLimit) {
      large_body_slot = std::unique_lock(served.large_body);
      // The wait for the slot is not the client's: its body has the whole limit from here.
      in.SetDeadline(std::chrono::steady_clock::now() + limits.request);
    }
    if (!parser.is_done() && ExpectsContinue(parser)) {
      static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      asio::write(out, asio::buffer(kContinue.data(), kContinue.size()), ec);
      if (ec) return;
    }
    if (!parser.is_done()) {
      http::read(in, buffer, parser, ec);
      if (ec) return AnswerReadFailure(socket, out, ec);
    }
    http::request<http::string_body> message = parser.release();

    std::optional<RequestTarget> target = ParseRequestTarget(message.target());
    if (!target) return RefuseAndClose(socket, out, "400 Bad Request");

    middleware::Request request;
    request.method = std::string(message.method_string());
    request.path = std::move(target->path);
    request.raw_query = std::move(target->raw_query);
    for (const auto& field : message) {
      request.headers.fields.push_back(
          middleware::HeaderField{std::string(field.name_string()), std::string(field.value())});
    }
    request.body = std::move(message.body());

    // Handle it and send the reply.
    connResponseWriter writer(out, message.version(), message.keep_alive(),
                              request.method == "HEAD");
    out.BeginReply();
    served.handler(writer, request);
    writer.Finish();
    if (!writer.reusable()) break;
  }
  // A client that lost its reply for taking it too slowly gets a reset: the part still in
  // the socket's buffer is dropped with the connection rather than sent at its pace.
  if (out.timed_out()) socket.set_option(asio::socket_base::linger(true, 0), ec);
  socket.shutdown(tcp::socket::shutdown_send, ec);
  socket.close(ec);
}

void LogDroppedConnection(std::string_view reason) noexcept {
  try {
    base::LogLine(std::string("connection dropped: ") + std::string(reason));
  } catch (...) {
    // Not even the line fits in memory: the connection is dropped unlogged.
  }
}

// `served` refers to the connection thread's own copy of the shared pointer (a thread
// keeps its arguments until its function returns), so it outlives the connection.
void ServeConnectionGuarded(tcp::socket socket, const std::shared_ptr<Served>& served,
                            ConnectionLimits limits) {
  // Out of memory inside one request, say: that connection ends, the server goes on, and
  // the log says why.
  try {
    ServeConnection(std::move(socket), *served, limits);
  } catch (const std::exception& failure) {
    LogDroppedConnection(failure.what());
  } catch (...) {
    LogDroppedConnection("unknown exception");
  }
}

// The port number of `port`: decimal digits up to 65535, or a TCP service name.
base::Result<unsigned short> PortNumber(const std::string& port) {
  if (!port.empty() && port.find_first_not_of("0123456789") == std::string::npos) {
    if (port.size() > 5 || std::stoul(port) > 65535) return base::Error{"invalid port"};
    return static_cast<unsigned short>(std::stoul(port));
  }
  servent entry{};
  servent* found = nullptr;
  char scratch[1024];
  if (::getservbyname_r(port.c_str(), "tcp", &entry, scratch, sizeof scratch, &found) != 0 ||
      found == nullptr) {
    return base::Error{"unknown port"};
  }
  return ntohs(static_cast<uint16_t>(found->s_port));
}

// Opens the listener on every local address: IPv6 and IPv4 on one socket where the
// system has IPv6, IPv4 alone otherwise.
base::Result<void> Listen(tcp::acceptor& acceptor, unsigned short port) {
  beast::error_code ec;
  tcp::endpoint endpoint(tcp::v6(), port);
  acceptor.open(endpoint.protocol(), ec);
  if (ec) {
    endpoint = tcp::endpoint(tcp::v4(), port);
    acceptor.open(endpoint.protocol(), ec);
  }
  if (ec) return base::Error{"socket: " + ec.message()};
  acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (endpoint.protocol() == tcp::v6()) acceptor.set_option(asio::ip::v6_only(false), ec);
  acceptor.bind(endpoint, ec);
  if (ec) return base::Error{"bind: " + ec.message()};
  acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return base::Error{"listen: " + ec.message()};
  return base::Ok();
}

// Replies go out as one write each, so Nagle's delay only ever costs time. TCP
// keep-alive probes find peers that vanished without a word (a client that is alive is
// never cut off, however long it stays idle), so their threads end.
void TuneConnection(tcp::socket& socket) {
  beast::error_code ec;
  socket.set_option(tcp::no_delay(true), ec);
  socket.set_option(asio::socket_base::keep_alive(true), ec);
  int idle_seconds = 15;
  ::setsockopt(socket.native_handle(), IPPROTO_TCP, TCP_KEEPIDLE, &idle_seconds,
               sizeof idle_seconds);
  ::setsockopt(socket.native_handle(), IPPROTO_TCP, TCP_KEEPINTVL, &idle_seconds,
               sizeof idle_seconds);
}

// Failures of accept that concern one connection or a passing shortage (descriptors,
// memory); the loop waits a little and goes on. Anything else ends serving.
bool IsPassingAcceptFailure(const beast::error_code& ec) {
  return ec != asio::error::bad_descriptor && ec != asio::error::invalid_argument &&
         ec != asio::error::not_socket && ec != asio::error::operation_not_supported;
}

}  // namespace

namespace {

// The positive integer in environment variable `name`, if it holds one.
std::optional<std::uint64_t> PositiveSetting(const char* name) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return std::nullopt;
  std::uint64_t value = 0;
  const char* end = text + std::strlen(text);
  auto [stop, failure] = std::from_chars(text, end, value);
  if (failure != std::errc() || stop != end || value == 0) return std::nullopt;
  return value;
}

}  // namespace

ConnectionLimits LimitsFromEnvironment() {
  ConnectionLimits limits;
  if (auto ms = PositiveSetting("VELUMO_REQUEST_TIMEOUT_MS")) {
    limits.request = std::chrono::milliseconds(*ms);
  }
  if (auto ms = PositiveSetting("VELUMO_REPLY_RATE_WINDOW_MS")) {
    limits.reply_rate_window = std::chrono::milliseconds(*ms);
  }
  if (auto bytes = PositiveSetting("VELUMO_REPLY_RATE_BYTES")) limits.reply_rate_bytes = *bytes;
  return limits;
}

base::Error ListenAndServe(const std::string& port, middleware::Handler handler,
                           ServerPolicy policy) {
  const std::string prefix = "listen tcp :" + port + ": ";
  base::Result<unsigned short> number = PortNumber(port);
  if (!number) return base::Error{prefix + number.error().message};

  // Static: connection threads still use it while a failed accept ends the process.
  static asio::io_context io;
  tcp::acceptor acceptor(io);
  base::Result<void> listening = Listen(acceptor, *number);
  if (!listening) return base::Error{prefix + listening.error().message};

  // Shared with every connection thread, so it outlives this function's return.
  auto served = std::make_shared<Served>();
  served->handler = std::move(handler);
  served->body_limit = std::move(policy.body_limit);
  std::chrono::milliseconds backoff{0};
  while (true) {
    tcp::socket socket(io);
    beast::error_code ec;
    acceptor.accept(socket, ec);
    if (ec) {
      if (!IsPassingAcceptFailure(ec)) return base::Error{"accept tcp: " + ec.message()};
      backoff = backoff.count() == 0 ? std::chrono::milliseconds(5)
                                     : std::min(backoff * 2, std::chrono::milliseconds(1000));
      std::this_thread::sleep_for(backoff);
      continue;
    }
    backoff = std::chrono::milliseconds(0);
    TuneConnection(socket);
    try {
      std::thread(ServeConnectionGuarded, std::move(socket), served, policy.limits).detach();
    } catch (const std::system_error&) {
      // No thread for this connection: its socket, moved into the failed thread's
      // state, has been closed with it; the next connection may fare better.
    }
  }
}

void ServeSocket(int fd, middleware::Handler handler, ConnectionLimits limits,
                 BodyLimitPolicy body_limit) {
  asio::io_context io;
  tcp::socket socket(io);
  beast::error_code ec;
  // Only reads, writes, shutdown and close reach the descriptor, so any stream socket
  // (a socket pair too) serves, whatever the protocol given here.
  socket.assign(tcp::v6(), fd, ec);
  if (ec) {
    ::close(fd);
    return;
  }
  auto served = std::make_shared<Served>();
  served->handler = std::move(handler);
  served->body_limit = std::move(body_limit);
  ServeConnectionGuarded(std::move(socket), served, limits);
}

}  // namespace server
