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
// The listings take their share of `budget` for a large page (see listing_budget.h).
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
// A vehicle's statistics hold every fill of it while they are sent: a vehicle of many
// entries takes its share of `budget` like a large page.
void HandleStatistics(middleware::ResponseWriter& w, const middleware::Request& r, db::Pool& pool,
                      const middleware::PathParams& path, ListingBudget& budget);
void HandleListVehicleSummaries(middleware::ResponseWriter& w, const middleware::Request& r,
                                db::Pool& pool, const middleware::PathParams& path);

// One entry: GET /api/logs/:id, PUT /api/logs/:id, DELETE /api/logs/:id. PUT and DELETE
// apply only when If-Match (if sent) names the entry's current tag.
void HandleGetLog(middleware::ResponseWriter& w, const middleware::Request& r, db::Pool& pool,
                  const middleware::PathParams& path);
void HandleUpdateLog(middleware::ResponseWriter& w, const middleware::Request& r, db::Pool& pool,
                     const middleware::PathParams& path);
void HandleDeleteLog(middleware::ResponseWriter& w, const middleware::Request& r, db::Pool& pool,
                     const middleware::PathParams& path);
// PUT /api/vehicles/:id, DELETE /api/vehicles/:id (?with_entries=true removes its entries
// too).
void HandleUpdateVehicle(middleware::ResponseWriter& w, const middleware::Request& r,
                         db::Pool& pool, const middleware::PathParams& path);
void HandleDeleteVehicle(middleware::ResponseWriter& w, const middleware::Request& r,
                         db::Pool& pool, const middleware::PathParams& path);

// GET /api/backup: the whole logbook as one document, read from one snapshot and sent in
// pieces. POST /api/backup: restores such a document into an empty logbook.
void HandleGetBackup(middleware::ResponseWriter& w, const middleware::Request& r, db::Pool& pool,
                     const middleware::PathParams& path);
void HandleRestoreBackup(middleware::ResponseWriter& w, const middleware::Request& r,
                         db::Pool& pool, const middleware::PathParams& path);

// Reminders: GET /api/reminders (a listing, with `budget` as above), POST /api/reminders,
// GET/PUT/DELETE /api/reminders/:id, POST /api/reminders/:id/done (records the entry and
// moves the reminder on), GET /api/reminders.ics (the calendar feed of open reminders).
void HandleListReminders(middleware::ResponseWriter& w, const middleware::Request& r,
                         db::Pool& pool, const middleware::PathParams& path, ListingBudget& budget);
void HandleCreateReminder(middleware::ResponseWriter& w, const middleware::Request& r,
                          db::Pool& pool, const middleware::PathParams& path);
void HandleGetReminder(middleware::ResponseWriter& w, const middleware::Request& r, db::Pool& pool,
                       const middleware::PathParams& path);
void HandleUpdateReminder(middleware::ResponseWriter& w, const middleware::Request& r,
                          db::Pool& pool, const middleware::PathParams& path);
void HandleDeleteReminder(middleware::ResponseWriter& w, const middleware::Request& r,
                          db::Pool& pool, const middleware::PathParams& path);
void HandleReminderDone(middleware::ResponseWriter& w, const middleware::Request& r, db::Pool& pool,
                        const middleware::PathParams& path);
void HandleReminderCalendar(middleware::ResponseWriter& w, const middleware::Request& r,
                            db::Pool& pool, const middleware::PathParams& path);

}  // namespace handler
