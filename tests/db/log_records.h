// The standard log's records as a test captured them from standard error.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace db_test {

// The standard log's records in `captured`, without their date and time prefix. A record
// may span several lines; every record starts with "YYYY/MM/DD HH:MM:SS ".
inline std::vector<std::string> LogRecords(const std::string& captured) {
  auto is_prefix_at = [&](std::size_t at) {
    const std::string shape = "dddd/dd/dd dd:dd:dd ";
    if (at + shape.size() > captured.size()) return false;
    for (std::size_t i = 0; i < shape.size(); ++i) {
      char c = captured[at + i];
      if (shape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(c)) : c != shape[i]) {
        return false;
      }
    }
    return true;
  };
  std::vector<std::string> records;
  for (std::size_t at = 0; at < captured.size();) {
    if (!is_prefix_at(at)) {
      ADD_FAILURE() << "log text without prefix at byte " << at << ": " << captured.substr(at);
      break;
    }
    std::size_t start = at + 20;
    std::size_t end = start;
    do {
      end = captured.find('\n', end);
      if (end == std::string::npos) end = captured.size();
      ++end;
    } while (end < captured.size() && !is_prefix_at(end));
    records.push_back(captured.substr(start, end - start - 1));
    at = end;
  }
  return records;
}

}  // namespace db_test
