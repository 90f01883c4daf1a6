// The route table of the API and its middleware chain. Kept apart from the matcher so
// that the matcher links and tests without the endpoints.
#include <memory>

#include "handler/handlers.h"
#include "middleware/chain.h"
#include "router/router.h"

namespace router {

middleware::Handler New(db::Database& database) {
  auto mux = std::make_shared<patternMux>();
  // Registration order is matching order.
  HandleFunc(*mux, "GET", "/api/fuels", handler::HandleListFuels);
  HandleFunc(*mux, "POST", "/api/vehicles", handler::HandleCreateVehicle);
  HandleFunc(*mux, "GET", "/api/vehicles", handler::HandleListVehicles);
  HandleFunc(*mux, "GET", "/api/vehicles/:id/consumption", handler::HandleConsumption);
  HandleFunc(*mux, "GET", "/api/vehicles/:id", handler::HandleGetVehicle);
  HandleFunc(*mux, "POST", "/api/logs", handler::HandleCreateLog);
  HandleFunc(*mux, "GET", "/api/logs", handler::HandleListLogs);

  middleware::Handler routes = [mux](middleware::ResponseWriter& w, const middleware::Request& r) {
    ServeHTTP(*mux, w, r);
  };
  // Outermost first: WithDB, CORS, Logging, then the router.
  return middleware::WithDB(*database.DB)(middleware::CORS(middleware::Logging(routes)));
}

}  // namespace router
