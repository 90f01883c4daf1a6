// Texts of the current second, such as log prefixes and Date headers, formatted at most
// once per second on each thread: localtime_r and gmtime_r take a process-wide lock
// inside the C library that every request would otherwise contend for.
#pragma once

#include <ctime>
#include <string>

namespace base {

// One call site's text on one thread: declare it thread_local where it is used.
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
