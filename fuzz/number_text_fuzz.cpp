// The number-text rules of requests and of stored values and the lenient integer scan of
// list filters, on any text, directly and through the loose converters that read JSON
// texts.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/number_text.h"
#include "handler/request_rules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto integer = base::ParseRequestInteger(text);
  auto real = base::ParseRequestReal(text);
  if (real && !std::isfinite(*real)) std::abort();
  // Every integer text is also a real text.
  if (integer && !real) std::abort();
  base::NumberError error{};
  auto stored_integer = base::ParseStoredInteger(text, error);
  if (stored_integer != integer) std::abort();  // the same grammar
  auto stored_real = base::ParseStoredReal(text, error);
  // Where both real rules read a text, they read the same value.
  if (stored_real && real && *stored_real != *real) std::abort();
  (void)base::ScanFilterInteger(text);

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
