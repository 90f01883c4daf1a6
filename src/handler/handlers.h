// The API endpoints, one function per route. Each gets the response writer, the request
// (method, path, query, headers, body), the store's pool and the path parameters of its
// route, as the route table binds them (router/api.cpp).
#pragma once

#include "db/store.h"
#include "handler/listing_budget.h"
#include "middleware/http.h"

namespace handler {

void HandleListFuels(middleware::ResponseWriter& w, const middleware::Request& r, db::Pool& pool,
                     const middleware::PathParams& path);
void HandleCreateVehicle(middleware::ResponseWriter& w, const middleware::Request& r,
                         db::Pool& pool, const middleware::PathParams& path);
// The two listings take a place in `budget` for a large page (see listing_budget.h).
void HandleListVehicles(middleware::ResponseWriter& w, const middleware::Request& r, db::Pool& pool,
                        const middleware::PathParams& path, ListingBudget& budget);
void HandleGetVehicle(middleware::ResponseWriter& w, const middleware::Request& r, db::Pool& pool,
                      const middleware::PathParams& path);
void HandleConsumption(middleware::ResponseWriter& w, const middleware::Request& r, db::Pool& pool,
                       const middleware::PathParams& path);
void HandleCreateLog(middleware::ResponseWriter& w, const middleware::Request& r, db::Pool& pool,
                     const middleware::PathParams& path);
void HandleListLogs(middleware::ResponseWriter& w, const middleware::Request& r, db::Pool& pool,
                    const middleware::PathParams& path, ListingBudget& budget);
void HandleStatistics(middleware::ResponseWriter& w, const middleware::Request& r, db::Pool& pool,
                      const middleware::PathParams& path);
void HandleListVehicleSummaries(middleware::ResponseWriter& w, const middleware::Request& r,
                                db::Pool& pool, const middleware::PathParams& path);

}  // namespace handler
