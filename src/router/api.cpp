// The route table of the API and its middleware chain. Kept apart from the matcher so
// that the matcher links and tests without the endpoints.
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "handler/handlers.h"
#include "handler/listing_budget.h"
#include "handler/settings.h"
#include "middleware/chain.h"
#include "router/router.h"

namespace router {

std::shared_ptr<const patternMux> Routes(db::Database& database) {
  auto mux = std::make_shared<patternMux>();
  // One line a route, in matching order, with its body limit when it has its own. WithDB
  // binds the store's pool to each endpoint here, once; the router adds the route's path
  // parameters to every call.
  auto add = [&mux, &pool = *database.DB](const char* method, const char* pattern,
                                          middleware::Endpoint endpoint,
                                          std::optional<std::uint64_t> body_limit = {}) {
    HandleFunc(*mux, method, pattern, middleware::WithDB(pool, std::move(endpoint)), body_limit);
  };
  // The listings and the statistics share one budget for large pages, which lives as long as
  // the table.
  auto budget = std::make_shared<handler::ListingBudget>();
  auto budgeted = [budget](auto listing) -> middleware::Endpoint {
    return [budget, listing](middleware::ResponseWriter& w, const middleware::Request& r,
                             db::Pool& pool, const middleware::PathParams& path) {
      listing(w, r, pool, path, *budget);
    };
  };
  add("GET", "/api/fuels", handler::HandleListFuels);
  add("POST", "/api/vehicles", handler::HandleCreateVehicle);
  add("GET", "/api/vehicles", budgeted(handler::HandleListVehicles));
  add("GET", "/api/vehicles/:id/consumption", handler::HandleConsumption);
  add("GET", "/api/vehicles/:id/statistics", budgeted(handler::HandleStatistics));
  add("GET", "/api/vehicles/:id", handler::HandleGetVehicle);
  add("GET", "/api/vehicle-summaries", handler::HandleListVehicleSummaries);
  add("POST", "/api/logs", handler::HandleCreateLog);
  add("GET", "/api/logs", budgeted(handler::HandleListLogs));
  add("GET", "/api/logs/:id", handler::HandleGetLog);
  add("PUT", "/api/logs/:id", handler::HandleUpdateLog);
  add("DELETE", "/api/logs/:id", handler::HandleDeleteLog);
  add("PUT", "/api/vehicles/:id", handler::HandleUpdateVehicle);
  add("DELETE", "/api/vehicles/:id", handler::HandleDeleteVehicle);
  add("GET", "/api/backup", handler::HandleGetBackup);
  add("POST", "/api/backup", handler::HandleRestoreBackup, kRestoreBodyLimit);
  // The feed before the reminder's own routes.
  add("GET", "/api/reminders.ics", handler::BudgetedFeed(budget, handler::HandleReminderCalendar));
  add("GET", "/api/reminders", budgeted(handler::HandleListReminders));
  add("POST", "/api/reminders", handler::HandleCreateReminder);
  add("POST", "/api/reminders/:id/done", handler::HandleReminderDone);
  add("GET", "/api/reminders/:id", handler::HandleGetReminder);
  add("PUT", "/api/reminders/:id", handler::HandleUpdateReminder);
  add("DELETE", "/api/reminders/:id", handler::HandleDeleteReminder);
  add("GET", "/api/settings", handler::HandleGetSettings);
  add("PUT", "/api/settings", handler::HandlePutSettings);
  return mux;
}

middleware::Handler New(db::Database& database, middleware::SiteRules site_rules) {
  return New(Routes(database), std::move(site_rules));
}

middleware::Handler New(std::shared_ptr<const patternMux> mux, middleware::SiteRules site_rules) {
  middleware::Handler routes = [mux = std::move(mux)](middleware::ResponseWriter& w,
                                                      const middleware::Request& r) {
    ServeHTTP(*mux, w, r);
  };
  // Outermost first: the site guard, CORS, Logging, then the router.
  return middleware::GuardSite(std::move(site_rules),
                               middleware::CORS(middleware::Logging(routes)));
}

}  // namespace router
