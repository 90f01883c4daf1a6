// The integer-text and real-text rules and the lenient integer scan of list filters, on
// any text, directly and through the loose converters that read JSON texts.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "handler/request_rules.h"
#include "model/integer_scan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto integer = handler::ParseIntegerText(text);
  auto real = handler::ParseRealText(text);
  if (real && !std::isfinite(*real)) std::abort();
  // Every integer text is also a real text.
  if (integer && !real) std::abort();
  (void)model::ScanInteger(text);

  handler::JsonAny any;
  any.kind = handler::JsonAny::Kind::kText;
  any.text = std::string(text);
  (void)handler::anyToInt(any);
  auto loose = handler::anyToFloat(any);
  if (loose && !std::isfinite(*loose)) std::abort();
  (void)handler::anyToFloat64(any);
  (void)handler::anyToStr(any);
  return 0;
}
