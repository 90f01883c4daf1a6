// The yardstick for GET /api/fuels: a minimal HTTP/1.1 keep-alive server that answers
// every request with one fixed JSON body, built on the same threading model as velumo
// (synchronous Boost.Beast, one thread per connection), so that the gap between the two
// is the service's own work per request.
//
//   velumo_yardstick_server PORT BODY_BYTES [MAX_SECONDS]
//
// Listens on 127.0.0.1:PORT (0: any free port) and prints "listening on PORT" once ready.
// Ends by itself after MAX_SECONDS (default 600), so a forgotten process never lingers.

// Boost 1.74's Asio needs <utility> first under -std=c++20.
#include <utility>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <thread>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// A JSON object of exactly `size` bytes (at least 12): {"data":"xx...x"}.
std::string MakeBody(std::size_t size) {
  const std::string head = "{\"data\":\"";
  const std::string tail = "\"}";
  if (size < head.size() + tail.size()) size = head.size() + tail.size();
  return head + std::string(size - head.size() - tail.size(), 'x') + tail;
}

void Serve(tcp::socket socket, const std::string& body) {
  beast::flat_buffer buffer;
  beast::error_code ec;
  for (;;) {
    http::request<http::string_body> request;
    http::read(socket, buffer, request, ec);
    if (ec) break;
    http::response<http::string_body> response{http::status::ok, request.version()};
    response.set(http::field::content_type, "application/json");
    response.keep_alive(request.keep_alive());
    response.body() = body;
    response.prepare_payload();
    http::write(socket, response, ec);
    if (ec || !response.keep_alive()) break;
  }
  socket.shutdown(tcp::socket::shutdown_send, ec);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s PORT BODY_BYTES [MAX_SECONDS]\n", argv[0]);
    return 2;
  }
  const auto port = static_cast<unsigned short>(std::strtoul(argv[1], nullptr, 10));
  const std::string body = MakeBody(std::strtoull(argv[2], nullptr, 10));
  const long max_seconds = argc > 3 ? std::strtol(argv[3], nullptr, 10) : 600;

  std::thread([max_seconds] {
    std::this_thread::sleep_for(std::chrono::seconds(max_seconds));
    std::_Exit(0);
  }).detach();

  try {
    asio::io_context io;
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    std::printf("listening on %u\n", static_cast<unsigned>(acceptor.local_endpoint().port()));
    std::fflush(stdout);
    for (;;) {
      tcp::socket socket(io);
      acceptor.accept(socket);
      socket.set_option(tcp::no_delay(true));
      std::thread(Serve, std::move(socket), std::cref(body)).detach();
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "yardstick server: %s\n", e.what());
    return 1;
  }
}
