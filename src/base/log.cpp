#include "base/log.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>

namespace base {
namespace {

std::mutex& LogMutex() {
  static std::mutex mutex;
  return mutex;
}

// "YYYY/MM/DD HH:MM:SS " in local time; localtime_r honours TZ. Each thread keeps the
// text of its last second: localtime_r takes a process-wide lock inside the C library,
// which every request would otherwise contend for.
const std::string& LocalPrefix() {
  thread_local std::time_t cached_second = -1;
  thread_local std::string cached_text;
  std::time_t now = std::time(nullptr);
  if (now != cached_second) {
    std::tm local{};
    localtime_r(&now, &local);
    char text[80];  // room for any int fields, so the format can never truncate
    std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d:%02d ", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    cached_text = text;
    cached_second = now;
  }
  return cached_text;
}

void WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // nowhere left to report a failing standard error
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

void LogLine(std::string_view message) {
  std::string line = LocalPrefix();
  line.append(message);
  if (line.back() != '\n') line.push_back('\n');
  std::lock_guard<std::mutex> lock(LogMutex());
  WriteAll(STDERR_FILENO, line);
}

void Fatal(std::string_view message) {
  LogLine(message);
  std::_Exit(1);
}

}  // namespace base
