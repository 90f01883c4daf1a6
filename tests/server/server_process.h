// Runs the real server binary in a temporary directory, for end-to-end tests.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "server/http_client.h"

namespace e2e {

// A fresh directory below the system's temporary directory, removed with everything in
// it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string operator/(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

void WriteFile(const std::string& path, std::string_view content);
std::string ReadFile(const std::string& path);

// A port on 127.0.0.1 that was free a moment ago (bound to port 0, read, closed).
int FreePort();
// Whether a listener could bind `port` on every local address right now.
bool PortIsFree(int port);

// The text beside the front-end directory that must never be served.
inline constexpr std::string_view kSentinel = "SENTINEL-outside-frontend-5c1e";

// A small front end in `dir`/frontend and the sentinel file `dir`/secret.txt.
void MakeFrontend(const TempDir& dir);

// Writes one vehicle (id 1, "Van") and `entries` refuelling entries of it, each with a
// note of `note_size` "<", straight into the store file in `dir`, in one transaction.
// Fails the current test when the store refuses.
void FillLogbook(const TempDir& dir, int entries, size_t note_size);

// The real binary, started with its working directory, PORT and TZ=Pacific/Kiritimati
// (UTC+14, no daylight saving) and with standard output and error captured in files. The
// VELUMO_ settings of the test's own environment are left out.
class ServerProcess {
 public:
  // `port`: the value of PORT; nothing leaves PORT unset. `settings`: more variables
  // ("NAME=value").
  ServerProcess(std::string work_dir, std::optional<std::string> port,
                const std::vector<std::string>& settings = {});
  ~ServerProcess();  // kills the process if it still runs
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // Waits until `port` accepts connections; false when the process ends first or after
  // 30 s.
  bool WaitListening(int port);
  // Waits for the process to end: its exit status, or nothing after 30 s.
  std::optional<int> WaitExit();
  bool Running();
  void Kill();
  pid_t pid() const { return pid_; }

  std::string Stdout() const;
  std::string Stderr() const;
  std::vector<std::string> StderrLines() const;
  // Waits up to 10 s for a standard-error line that matches `pattern` in full.
  bool WaitForStderrLine(const std::regex& pattern);

 private:
  std::string stdout_path_;
  std::string stderr_path_;
  pid_t pid_ = -1;
  std::optional<int> exit_status_;
};

// "YYYY/MM/DD HH:MM:SS " for a moment in UTC+14, the zone the server runs in.
std::string KiritimatiLogPrefix(std::chrono::system_clock::time_point when);

// A whole access-log line: "<prefix>[METHOD] path <time> <status> <duration>".
std::regex AccessLine(std::string_view method, std::string_view path, int status);
// Any access-log line for `method` and `path`, whatever its status.
std::regex AnyAccessLine(std::string_view method, std::string_view path);

// A server on a free port in a fresh directory with the small front end.
// One JSON request on a fresh connection to `port`: the body with its Content-Length and
// `extra` fields (each ending in "\r\n"). A request that gets no reply fails the test and
// gives an empty Response.
Response Call(int port, std::string_view method, std::string_view target,
              std::string_view body = "", std::string_view extra = "");

class ServerTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Sends a request that the API logs on `connection` and waits for its line. The
  // requests of one connection are served in order, so afterwards every access-log line
  // of the requests answered before on it has been written.
  void AwaitLogMarker(Connection& connection);

  Response Call(std::string_view method, std::string_view target, std::string_view body = "",
                std::string_view extra = "") {
    return e2e::Call(port_, method, target, body, extra);
  }

  std::unique_ptr<TempDir> dir_;
  int port_ = 0;
  // More variables for the server ("NAME=value"), set before SetUp runs.
  std::vector<std::string> settings_;
  std::unique_ptr<ServerProcess> server_;
  int markers_ = 0;
};

}  // namespace e2e
