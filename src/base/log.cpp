#include "base/log.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>

#include "base/second_text.h"

namespace base {
namespace {

std::mutex& LogMutex() {
  static std::mutex mutex;
  return mutex;
}

// "YYYY/MM/DD HH:MM:SS " in local time; localtime_r honours TZ.
std::string FormatLocalPrefix(std::time_t now) {
  std::tm local{};
  localtime_r(&now, &local);
  char text[80];  // room for any int fields, so the format can never truncate
  std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d:%02d ", local.tm_year + 1900,
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

const std::string& LocalPrefix() {
  thread_local SecondText prefix;
  return TextOfSecond(prefix, std::time(nullptr), FormatLocalPrefix);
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
