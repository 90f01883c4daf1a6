// The program's entry: opens the store, builds the API and the front dispatcher, prints
// the start-up line and serves HTTP until listening fails.
#include <limits.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "base/allocator.h"
#include "base/file_io.h"
#include "base/log.h"
#include "db/database.h"
#include "middleware/site_guard.h"
#include "router/router.h"
#include "server/front.h"
#include "server/http_server.h"

namespace {

// An environment variable's value; empty when unset.
std::string Setting(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  return value != nullptr ? value : "";
}

// The machine's host name; empty when it cannot be read.
std::string MachineName() {
  char name[HOST_NAME_MAX + 1] = {};
  if (gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

}  // namespace

int main() {
  // Log times are local times: read TZ once, before any thread exists.
  tzset();
  // Two malloc arenas and freed memory kept for reuse (base/allocator.h).
  base::ConfigureAllocator();
  // Freed memory goes back to the system once the server has stood still for a while.
  base::GiveBackWhenIdle(std::chrono::seconds(10));

  // Which Host names and which other origins may reach the server, checked before the
  // store is touched.
  auto site_rules =
      middleware::ReadSiteRules(MachineName(), Setting(middleware::kAllowedHostsSetting),
                                Setting(middleware::kAllowedOriginsSetting));
  if (!site_rules) base::Fatal(site_rules.error().message);

  auto database = db::NewDatabase("velumo.db");
  if (!database) {
    base::Fatal("Fehler beim Initialisieren der Datenbank: " + database.error().message);
  }
  // The store lives as long as the process and is never closed.
  std::shared_ptr<const router::patternMux> routes = router::Routes(**database);
  middleware::Handler api = router::New(routes, *site_rules);
  // The server learns each route's body limit from the route table, and its clients'
  // time limits from the environment.
  server::ServerPolicy policy{.body_limit =
                                  [routes](std::string_view method, std::string_view path) {
                                    return router::BodyLimitFor(*routes, method, path);
                                  },
                              .limits = server::LimitsFromEnvironment()};

  // The front end's files get the Host check too: under a name that is not allowed, the
  // page says why at once instead of an app whose every call fails.
  server::simpleMux mux;
  mux.HandleFunc(
      "GET", std::string(server::kStaticPattern),
      middleware::CheckHost(*site_rules, server::handleStaticPrefix(server::staticHandler)));
  mux.HandleFunc("GET", "/", middleware::CheckHost(*site_rules, server::rootHandler));
  mux.addHandler(api);

  const char* port_env = std::getenv("PORT");
  std::string port = port_env != nullptr && *port_env != '\0' ? port_env : "8080";

  // "localhost": the address that opens the app in a browser on this machine.
  // One unbuffered write, so the line is out before the listener opens.
  base::WriteAll(STDOUT_FILENO, "Velumo Server läuft auf http://localhost:" + port + "\n");

  base::Error failure = server::ListenAndServe(
      port,
      [&mux](middleware::ResponseWriter& w, const middleware::Request& r) { mux.ServeHTTP(w, r); },
      std::move(policy));
  base::Fatal(failure.message);
}
