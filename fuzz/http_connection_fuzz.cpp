// The HTTP connection loop as a whole: the input is what a client sends on one
// connection (one request, several pipelined, or garbage), handed to the server's own
// connection loop through a socket pair, with the front dispatcher and the API chain of
// the real server on a temporary store and front end. The client side half-closes after
// the input and reads every reply until the server closes.
//
// The harness changes its working directory (the front end is served from "frontend"
// relative to it), so corpus, dictionary and artifact paths must be absolute:
// scripts/fuzz.sh gives them so.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "fuzz/fuzz_store.h"
#include "router/router.h"
#include "server/front.h"
#include "server/http_server.h"

namespace {

// The server's handler as main builds it; the front end's files lie in the store's
// directory, which becomes the working directory.
const middleware::Handler& ServerHandler() {
  static const middleware::Handler handler = [] {
    fuzz::TempStore& store = fuzz::Store();
    if (::chdir(store.dir().c_str()) != 0) std::abort();
    std::filesystem::create_directory("frontend");
    std::ofstream("frontend/index.html") << "<!doctype html><title>Velumo</title>\n";
    std::ofstream("frontend/app.css") << "body { margin: 0; }\n";
    // The corpus names its host "x": listed, so that its requests reach the routes.
    auto site_rules = middleware::ReadSiteRules("", "x", "");
    if (!site_rules) std::abort();
    auto mux = std::make_shared<server::simpleMux>();
    mux->HandleFunc(
        "GET", "/static/*",
        middleware::CheckHost(*site_rules, server::handleStaticPrefix(server::staticHandler)));
    mux->HandleFunc("GET", "/", middleware::CheckHost(*site_rules, server::rootHandler));
    mux->addHandler(router::New(store.database(), *site_rules));
    return middleware::Handler([mux](middleware::ResponseWriter& w, const middleware::Request& r) {
      mux->ServeHTTP(w, r);
    });
  }();
  return handler;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  for (int i = 1; i < *argc; ++i) {
    std::string_view arg = (*argv)[i];
    if (!arg.empty() && arg[0] != '-' && arg[0] != '/') {
      std::fprintf(stderr, "fuzz_http_connection: give absolute paths (%s)\n", (*argv)[i]);
      std::exit(2);
    }
  }
  (void)ServerHandler();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) std::abort();
  int client = fds[0];

  // Replies are drained while the server writes them, so that no reply fills the pair's
  // buffer and stalls the loop; the input is sent from the same thread first.
  std::thread peer([client, data, size] {
    size_t done = 0;
    while (done < size) {
      ssize_t n = ::send(client, data + done, size - done, MSG_NOSIGNAL);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    ::shutdown(client, SHUT_WR);
    char sink[16 * 1024];
    while (::recv(client, sink, sizeof sink, 0) > 0) {
    }
    ::close(client);
  });
  server::ServeSocket(fds[1], ServerHandler());
  peer.join();
  return 0;
}
