#include "base/time_text.h"

#include <cstdio>

namespace base {

std::string LocalTimeText(std::time_t when, char date_separator, char between) {
  std::tm local{};
  localtime_r(&when, &local);
  char text[80];  // room for any int fields, so the format can never be cut
  std::snprintf(text, sizeof text, "%04d%c%02d%c%02d%c%02d:%02d:%02d", local.tm_year + 1900,
                date_separator, local.tm_mon + 1, date_separator, local.tm_mday, between,
                local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

std::string UtcTimeText(std::time_t when, const char* format) {
  std::tm utc{};
  gmtime_r(&when, &utc);
  char text[64];
  return std::string(text, std::strftime(text, sizeof text, format, &utc));
}

}  // namespace base
