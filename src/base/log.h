// The standard log: one process-wide log on standard error.
#pragma once

#include <string_view>

namespace base {

// Writes one line to standard error, prefixed with the local date and time
// ("2024/05/01 10:00:00 "), with a line feed added unless the message ends with one.
// The whole line goes out in one write under a lock, so lines from concurrent
// requests never interleave.
void LogLine(std::string_view message);

// Writes the line and ends the process with exit status 1.
[[noreturn]] void Fatal(std::string_view message);

}  // namespace base
