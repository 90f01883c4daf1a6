/*
 * Builds request text, sends it over a blocking loopback socket and parses what comes back. Send
 * passes its bytes on unchecked, Fill appends what arrives to pending_, and Read cuts one response
 * off the front of it, so bytes beyond a response of known length wait there for the next Read.
 * RoundTrip does one such exchange on a connection of its own.
 */
#include "server/http_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <strings.h>
#include <cerrno>
#include <cstdlib>

namespace e2e {

std::optional<std::string> Response::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    // Without the length check, "Content" would match "Content-Length", since strncasecmp looks at
    // name.size() bytes only.
    if (key.size() == name.size() && ::strncasecmp(key.data(), name.data(), name.size()) == 0) {
      return value;
    }
  }
  return std::nullopt;
}

std::string RequestText(std::string_view method, std::string_view target, std::string_view extra) {
  std::string text;
  text.append(method).append(" ").append(target).append(" HTTP/1.1\r\nHost: 127.0.0.1\r\n");
  text.append(extra).append("\r\n");
  return text;
}

std::string PostText(std::string_view target, std::string_view body, std::string_view extra) {
  return RequestText(
             "POST", target,
             std::string(extra) + "Content-Length: " + std::to_string(body.size()) + "\r\n") +
         std::string(body);
}

Connection::Connection(int port, Link link) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return;
  // Both options must be set before connect, because the handshake already announces the segment
  // size and a window drawn from the receive buffer.
  if (link == Link::kNarrow) {
    int segment = 1400;
    int receive_buffer = 4096;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_MAXSEG, &segment, sizeof segment);
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  }
  // The limit holds for each recv or send, not for a whole response; when it runs out, the call
  // fails and Fill or Send returns false.
  timeval timeout{10, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  int one = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

Connection::~Connection() {
  if (fd_ >= 0) ::close(fd_);
}

bool Connection::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE that
    // would end the test process.
    ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

bool Connection::Fill() {
  char chunk[64 * 1024];
  while (true) {
    ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    pending_.append(chunk, static_cast<size_t>(n));
    return true;
  }
}

std::optional<Response> Connection::Read(bool head) {
  size_t end;
  while ((end = pending_.find("\r\n\r\n")) == std::string::npos) {
    if (!Fill()) return std::nullopt;
  }
  Response response;
  // Keeping the last field's "\r\n" lets every line end alike: for "HTTP/1.1 200 OK\r\nA:
  // b\r\n\r\n", end is 21 and the view 23 bytes, of which "A: b\r\n" remains after the status
  // line.
  std::string_view header(pending_.data(), end + 2);
  size_t line_end = header.find("\r\n");
  response.status_line = std::string(header.substr(0, line_end));
  // Nine characters of "HTTP/1.1 " and three digits make 12, so the offset below stays inside the
  // string.
  if (response.status_line.size() < 12) return std::nullopt;
  response.status = std::atoi(response.status_line.c_str() + 9);
  header.remove_prefix(line_end + 2);
  while (!header.empty()) {
    line_end = header.find("\r\n");
    std::string_view line = header.substr(0, line_end);
    size_t colon = line.find(':');
    std::string_view value = colon == std::string_view::npos ? "" : line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    response.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    header.remove_prefix(line_end + 2);
  }
  pending_.erase(0, end + 4);

  // A reply to HEAD may still carry a Content-Length; waiting for that body would last until the
  // timeout.
  bool no_body = head || response.status < 200 || response.status == 204 || response.status == 304;
  if (no_body) return response;
  if (std::optional<std::string> length = response.Header("Content-Length")) {
    size_t size = std::strtoull(length->c_str(), nullptr, 10);
    while (pending_.size() < size) {
      if (!Fill()) return std::nullopt;
    }
    response.body = pending_.substr(0, size);
    pending_.erase(0, size);
    return response;
  }
  // No length: the body runs to the end of the connection.
  while (Fill()) {
  }
  response.body = std::move(pending_);
  pending_.clear();
  return response;
}

bool Connection::ClosedByServer() {
  if (!pending_.empty()) return false;
  char byte;
  ssize_t n = ::recv(fd_, &byte, 1, 0);
  // A reset counts as closed, a timeout does not.
  return n == 0 || (n < 0 && errno == ECONNRESET);
}

void Connection::Reset() {
  linger option{1, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &option, sizeof option);
  ::close(fd_);
  // Keeps the destructor from closing a descriptor number that may by then belong to another
  // socket.
  fd_ = -1;
}

std::optional<Response> RoundTrip(int port, std::string_view raw, bool head) {
  Connection connection(port);
  if (!connection.connected() || !connection.Send(raw)) return std::nullopt;
  return connection.Read(head);
}

}  // namespace e2e
