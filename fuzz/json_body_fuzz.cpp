// The JSON body decoder, alone and behind the endpoints that read bodies: the same bytes
// are posted as a vehicle, a log entry and a reminder to the real handlers on a temporary
// store (which holds one vehicle, so that entries and reminders can be stored too).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/fuzz_store.h"
#include "handler/handlers.h"
#include "handler/json_body.h"

namespace {

void Post(void (*handle)(middleware::ResponseWriter&, const middleware::Request&, db::Pool&,
                         const middleware::PathParams&),
          std::string_view path, std::string_view body, bool may_miss_vehicle = false) {
  middleware::Request request;
  request.method = "POST";
  request.path = std::string(path);
  request.body = std::string(body);
  middleware::RecordingWriter writer;
  handle(writer, request, *fuzz::Store().database().DB, middleware::PathParams{});
  // Every body gets an answer: stored, refused, or a store failure (an unknown vehicle,
  // which a reminder answers with 404 instead).
  if (!writer.status || writer.body.empty()) std::abort();
  if (*writer.status == 404 && may_miss_vehicle) return;
  if (*writer.status != 201 && *writer.status != 400 && *writer.status != 500) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Post(handler::HandleCreateVehicle, "/api/vehicles", R"({"name":"Fuzz","fuel_id":1})");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view body(reinterpret_cast<const char*>(data), size);

  // Each kind of field, under keys that bodies use, and the same keys in other cases.
  std::string text;
  std::optional<std::string> optional_text;
  handler::JsonAny any;
  const handler::BodyField fields[] = {
      {"name", &text}, {"NOTE", &optional_text}, {"fuel_id", &any}, {"Vehicle_Id", &any}};
  (void)handler::DecodeFields(body, fields);

  Post(handler::HandleCreateVehicle, "/api/vehicles", body);
  Post(handler::HandleCreateLog, "/api/logs", body);
  Post(handler::HandleCreateReminder, "/api/reminders", body, /*may_miss_vehicle=*/true);
  return 0;
}
