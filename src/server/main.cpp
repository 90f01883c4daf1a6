// The program's entry: opens the store, builds the API and the front dispatcher, prints
// the start-up line and serves HTTP until listening fails.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>

#include "base/allocator.h"
#include "base/file_io.h"
#include "base/log.h"
#include "db/database.h"
#include "router/router.h"
#include "server/front.h"
#include "server/http_server.h"

int main() {
  // Log times are local times: read TZ once, before any thread exists.
  tzset();
  // Two malloc arenas and freed memory kept for reuse (base/allocator.h).
  base::ConfigureAllocator();
  // Freed memory goes back to the system once the server has stood still for a while.
  base::GiveBackWhenIdle(std::chrono::seconds(10));

  auto database = db::NewDatabase("velumo.db");
  if (!database) {
    base::Fatal("Fehler beim Initialisieren der Datenbank: " + database.error().message);
  }
  // The store lives as long as the process and is never closed.
  middleware::Handler api = router::New(**database);

  server::simpleMux mux;
  mux.HandleFunc("GET", std::string(server::kStaticPattern),
                 server::handleStaticPrefix(server::staticHandler));
  mux.HandleFunc("GET", "/", server::rootHandler);
  mux.addHandler(api);

  const char* port_env = std::getenv("PORT");
  std::string port = port_env != nullptr && *port_env != '\0' ? port_env : "8080";

  // "localhost": the address that opens the app in a browser on this machine.
  // One unbuffered write, so the line is out before the listener opens.
  base::WriteAll(STDOUT_FILENO, "Velumo Server läuft auf http://localhost:" + port + "\n");

  base::Error failure = server::ListenAndServe(
      port,
      [&mux](middleware::ResponseWriter& w, const middleware::Request& r) { mux.ServeHTTP(w, r); });
  base::Fatal(failure.message);
}
