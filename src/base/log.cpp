#include "base/log.h"

#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <mutex>
#include <string>

#include "base/file_io.h"
#include "base/time_text.h"

namespace base {
namespace {

std::mutex& LogMutex() {
  static std::mutex mutex;
  return mutex;
}

// "YYYY/MM/DD HH:MM:SS " in local time.
const std::string& LocalPrefix() {
  thread_local SecondText prefix;
  return TextOfSecond(prefix, std::time(nullptr),
                      [](std::time_t now) { return LocalTimeText(now, '/', ' ') + ' '; });
}

}  // namespace

void LogLine(std::string_view message) {
  std::string line = LocalPrefix();
  line.append(message);
  if (line.back() != '\n') line.push_back('\n');
  std::lock_guard<std::mutex> lock(LogMutex());
  WriteAll(STDERR_FILENO, line);  // a failing standard error has nowhere left to be reported
}

void Fatal(std::string_view message) {
  LogLine(message);
  std::_Exit(1);
}

}  // namespace base
