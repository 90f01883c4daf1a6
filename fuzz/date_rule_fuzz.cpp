// The date rule on read: a stored text, or an integer or real of 8 bytes, read back into
// an RFC 3339 text.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "db/values.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)db::FormatTime(db::TimeFromText(text));
  if (size >= 8) {
    int64_t integer;
    std::memcpy(&integer, data, sizeof integer);
    (void)db::FormatTime(db::TimeFromInteger(integer));
    double real;
    std::memcpy(&real, data, sizeof real);
    (void)db::RealToText(real);
  }
  return 0;
}
