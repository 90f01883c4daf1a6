// Query-parameter reading: any raw query, read for every name the endpoints ask for and
// for the paging values.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "handler/request_rules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view query(reinterpret_cast<const char*>(data), size);
  static constexpr std::array<std::string_view, 9> kNames = {
      "vehicle_id", "log_type", "date_from", "date_to", "search", "fuel_id", "limit", "offset", ""};
  const handler::QueryParams params = handler::ParseQuery(query);
  for (std::string_view name : kNames) {
    std::string_view value = handler::QueryValue(params, name);
    // Decoding never lengthens the text.
    if (value.size() > query.size()) std::abort();
    (void)handler::QueryFilterInteger(params, name);
  }
  handler::Paging paging = handler::ReadPaging(params);
  if (paging.limit < 1 || paging.offset < 0) std::abort();
  return 0;
}
