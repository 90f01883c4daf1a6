// The request-target reader: any bytes of a request line's target.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/text.h"
#include "server/request_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view target(reinterpret_cast<const char*>(data), size);
  auto parsed = server::ParseRequestTarget(target);
  if (parsed) {
    // The query is the undecoded text after the first "?", so it is part of the input.
    if (parsed->raw_query.size() > target.size()) std::abort();
    if (target.find('%') == std::string_view::npos && parsed->path.size() > target.size()) {
      std::abort();
    }
  }
  auto decoded = base::PercentDecode(target);
  if (decoded && decoded->size() > target.size()) std::abort();
  return 0;
}
