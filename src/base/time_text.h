// Texts of points in time: local and UTC, and the cache that formats the text of the
// current second at most once per second on each thread.
#pragma once

#include <ctime>
#include <string>

namespace base {

// "YYYY<date>MM<date>DD<between>HH:MM:SS" in local time (localtime_r honours TZ), the
// year with at least four digits.
std::string LocalTimeText(std::time_t when, char date_separator, char between);

// `when` in UTC by the strftime `format`. The process never changes its locale, so day
// and month names are English.
std::string UtcTimeText(std::time_t when, const char* format);

// Texts of the current second, such as log prefixes and Date headers: localtime_r and
// gmtime_r take a process-wide lock inside the C library that every request would
// otherwise contend for. One call site's text on one thread: declare it thread_local
// where it is used.
struct SecondText {
  std::time_t second = -1;
  std::string text;
};

// The text of `now`, formatted by `format(now)` only when the second has changed.
template <typename Format>
const std::string& TextOfSecond(SecondText& cache, std::time_t now, Format format) {
  if (now != cache.second) {
    cache.text = format(now);
    cache.second = now;
  }
  return cache.text;
}

}  // namespace base
