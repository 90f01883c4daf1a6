/*
 * Turns times into HTTP date text and reads such text back, both in UTC.
 */
#include "server/http_date.h"

#include <ctime>

#include "base/time_text.h"

namespace server {

std::string FormatHttpDate(std::time_t when) {
  return base::UtcTimeText(when, "%a, %d %b %Y %H:%M:%S GMT");
}

std::optional<std::time_t> ParseHttpDate(std::string_view text) {
  static constexpr const char* kForms[] = {
      "%a, %d %b %Y %H:%M:%S GMT",  // IMF-fixdate
      "%A, %d-%b-%y %H:%M:%S GMT",  // RFC 850
      "%a %b %e %H:%M:%S %Y",       // asctime
  };
  std::string copy(text);  // strptime needs a terminated text
  for (const char* form : kForms) {
    // Fresh for each form, since a failed strptime can leave fields set.
    std::tm utc{};
    const char* end = strptime(copy.c_str(), form, &utc);
    // Leftover text fails the form; timegm ignores the local time zone, unlike mktime.
    if (end != nullptr && *end == '\0') return timegm(&utc);
  }
  return std::nullopt;
}

}  // namespace server
