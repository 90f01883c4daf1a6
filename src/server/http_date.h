// HTTP dates: the IMF-fixdate that replies carry, and the three forms a client may send.
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace server {

// "Sun, 06 Nov 1994 08:49:37 GMT". The process never changes its locale, so the day
// and month names are English.
std::string FormatHttpDate(std::time_t when);

// Reads an IMF-fixdate, the obsolete RFC 850 form ("Sunday, 06-Nov-94 08:49:37 GMT") or
// the asctime form ("Sun Nov  6 08:49:37 1994"); nothing for any other text.
std::optional<std::time_t> ParseHttpDate(std::string_view text);

}  // namespace server
