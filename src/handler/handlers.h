// The API endpoints, one function per route.
#pragma once

#include "middleware/http.h"

namespace handler {

void HandleListFuels(middleware::ResponseWriter& w, const middleware::Request& r);
void HandleCreateVehicle(middleware::ResponseWriter& w, const middleware::Request& r);
void HandleListVehicles(middleware::ResponseWriter& w, const middleware::Request& r);
void HandleGetVehicle(middleware::ResponseWriter& w, const middleware::Request& r);
void HandleConsumption(middleware::ResponseWriter& w, const middleware::Request& r);
void HandleCreateLog(middleware::ResponseWriter& w, const middleware::Request& r);
void HandleListLogs(middleware::ResponseWriter& w, const middleware::Request& r);

}  // namespace handler
