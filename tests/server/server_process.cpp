/*
 * Runs the real server binary as a child process and gives the tests what they need around it: a
 * temporary directory, files to serve, a port, requests and the server's log. ServerTest::SetUp
 * goes through these in order: directory, frontend, free port, fork, then waiting until that very
 * child listens. The child writes stdout and stderr to files in its directory, and the log helpers
 * read those files again on each call. `exit_status_` is set once the child has been reaped, and
 * from then on its pid isn't touched. TearDown kills the child before it searches the log.
 */
#include "server/server_process.h"

#include <sqlite3.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace e2e {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::steady_clock;

// The limit for both starting and exiting; the waits poll and return as soon as the event is seen.
constexpr seconds kStartTimeout{30};  // generous: sanitizer builds start slowly

// Puts a backslash before each character with a meaning in a regex, so "/api/reminders.ics"
// becomes "/api/reminders\.ics" and the dot matches only a dot.
std::string RegexEscape(std::string_view text) {
  static const std::string kSpecial = R"(\^$.|?*+()[]{})";
  std::string out;
  for (char c : text) {
    if (kSpecial.find(c) != std::string::npos) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

// The blank at the end belongs to the pattern, as the three parts are joined without separators.
// KiritimatiLogPrefix writes a concrete time in this same shape.
constexpr std::string_view kLogPrefix = R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )";
constexpr std::string_view kAccessTail = R"( \d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2} )";
// The last part of an access line, such as " 1.5ms". WaitForStderrLine matches whole lines, so
// nothing may follow it.
constexpr std::string_view kDuration = R"( \d+(\.\d+)?(ns|µs|ms|s))";

}  // namespace

// mkdtemp replaces the six X in place, so it needs a writable buffer ending in a zero byte. If it
// fails, path_ stays empty, which ServerTest::SetUp checks.
TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "velumo-e2e-XXXXXX").string();
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) != nullptr) path_ = buffer.data();
}

TempDir::~TempDir() {
  // The overload with an error code doesn't report a failed removal by throwing, which would end
  // the program in a destructor.
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

void WriteFile(const std::string& path, std::string_view content) {
  // Lets callers name files in directories that don't exist yet, as MakeFrontend does.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
}

// A file that can't be opened gives an empty text, so the log can be read before the child has
// created it.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

int FreePort() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose, and getsockname below reads the choice back. Closing the socket
  // frees the port again, so it is only likely to be free later; WaitListening checks who got it.
  // A failure gives 0.
  address.sin_port = 0;
  socklen_t size = sizeof address;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(fd);
  return port;
}

bool PortIsFree(int port) {
  int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // With IPV6_V6ONLY off the socket covers IPv4 too, so a holder of the port in either family
  // makes the bind fail.
  int off = 0;
  ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_any;
  address.sin6_port = htons(static_cast<uint16_t>(port));
  bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
              ::listen(fd, 1) == 0;
  ::close(fd);
  return free;
}

void MakeFrontend(const TempDir& dir) {
  WriteFile(dir / "frontend/index.html", "<!doctype html><title>Velumo test index</title>\n");
  WriteFile(dir / "frontend/app.css", "body { color: #123456; }\n");
  WriteFile(dir / "frontend/js/app.js", "console.log('velumo');\n");
  WriteFile(dir / "frontend/sub/index.html", "<p>sub index</p>\n");
  WriteFile(dir / "frontend/notes.xyz", "unknown kind\n");
  WriteFile(dir / "frontend/README.md", "# not part of the app\n");
  WriteFile(dir / "frontend/.env", "not part of the app\n");
  WriteFile(dir / "frontend/.git/config.json", "{}\n");
  // A directory without an index.html, in contrast to frontend/sub.
  std::filesystem::create_directories(dir / "frontend/empty");
  // Lies beside the frontend directory, not in it, so a reply that contains kSentinel shows that a
  // file from outside was served.
  WriteFile(dir / "secret.css", kSentinel);
}

// Writes straight to the database file, so the tables must already exist. The entries name vehicle
// 1, so the inserted vehicle must be the first in the store.
void FillLogbook(const TempDir& dir, int entries, size_t note_size) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((dir / "velumo.db").c_str(), &db), SQLITE_OK);
  // A running server may hold the lock; SQLite then retries for up to 5 s instead of failing at
  // once.
  sqlite3_busy_timeout(db, 5000);
  // The recursive query counts i from 1 to `entries`; entry i has i * 10 km and lies one hour
  // after the one before, so entry 3 has 30 km. The first row is produced before the limit is
  // tested, so even 0 gives one entry. A single transaction makes the rows appear together.
  const std::string sql =
      "BEGIN; INSERT INTO vehicles (name, fuel_id) VALUES ('Van', 0);"
      "INSERT INTO logs (vehicle_id, fuel_id, log_type, odometer, datetime, cost, quantity, "
      "unit, note) WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
      std::to_string(entries) +
      ") SELECT 1, 0, 'tankung', i * 10, datetime(1700000000 + i * 3600, 'unixepoch'), 50, 40, "
      "'L', '" +
      std::string(note_size, '<') + "' FROM n; COMMIT;";
  // SQLite allocates the message and the caller must free it. It is copied first, because the
  // assertion comes last: a failing ASSERT returns, and would skip the freeing and closing.
  char* error = nullptr;
  int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  std::string text = error ? error : "";
  sqlite3_free(error);
  sqlite3_close(db);
  ASSERT_EQ(rc, SQLITE_OK) << text;
}

ServerProcess::ServerProcess(std::string work_dir, std::optional<std::string> port,
                             const std::vector<std::string>& settings)
    : stdout_path_(work_dir + "/server.stdout"), stderr_path_(work_dir + "/server.stderr") {
  // Everything the child needs is prepared before fork: after it, only exec-safe calls.
  std::vector<std::string> env_text;
  // PORT, TZ and the VELUMO_ variables of the shell running the tests are dropped, so they can't
  // change what the server does.
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (std::strncmp(*entry, "PORT=", 5) != 0 && std::strncmp(*entry, "TZ=", 3) != 0 &&
        std::strncmp(*entry, "VELUMO_", 7) != 0) {
      env_text.emplace_back(*entry);
    }
  }
  // UTC+14, far from the zone of nearly any machine, so local and UTC times in the log can't be
  // mixed up. KiritimatiLogPrefix relies on it.
  env_text.emplace_back("TZ=Pacific/Kiritimati");
  // Without a port the child gets no PORT variable at all, rather than an empty one.
  if (port) env_text.push_back("PORT=" + *port);
  env_text.insert(env_text.end(), settings.begin(), settings.end());
  // The pointers are taken once env_text is complete, since adding to it could move the strings
  // they point into.
  std::vector<char*> envp;
  for (std::string& entry : env_text) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string binary = VELUMO_BINARY;
  char* argv[] = {binary.data(), nullptr};

  // A failed fork leaves -1 in pid_, which Running treats as not running.
  pid_ = ::fork();
  if (pid_ == 0) {
    int out = ::open(stdout_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = ::open(stderr_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // _exit leaves out the exit handlers and stream buffers copied from the test process. To the
    // parent, 127 looks like a server that ended at once.
    if (out < 0 || err < 0 || ::chdir(work_dir.c_str()) != 0) ::_exit(127);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    ::execve(argv[0], argv, envp.data());
    ::_exit(127);
  }
}

ServerProcess::~ServerProcess() { Kill(); }

// Also collects the exit status. A child can be reaped only once and its pid may then be reused,
// so a stored status answers all later calls.
bool ServerProcess::Running() {
  if (pid_ <= 0 || exit_status_) return false;
  int status = 0;
  pid_t done = ::waitpid(pid_, &status, WNOHANG);
  if (done == pid_) {
    // A signal is stored as 128 plus its number, as shells do: SIGKILL, 9, gives 137.
    exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return false;
  }
  return done == 0;
}

namespace {

// The inodes of the sockets listening on `port` (IPv4 and IPv6), from /proc/net.
std::vector<std::string> ListeningInodes(int port) {
  std::vector<std::string> inodes;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the header
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      // The columns up to the inode, split at blanks; the two queue sizes are joined by a colon
      // and read as one field, and so are the timer's two values.
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
          timeout >> inode;
      const std::size_t colon = local.rfind(':');
      if (state != "0A" || colon == std::string::npos) continue;  // 0A: LISTEN
      // The port is hexadecimal: a local address ending in ":1F90" is port 8080.
      if (std::stoi(local.substr(colon + 1), nullptr, 16) == port) inodes.push_back(inode);
    }
  }
  return inodes;
}

// Whether the process `pid` holds a socket that listens on `port`.
bool ListensOn(pid_t pid, int port) {
  const std::vector<std::string> inodes = ListeningInodes(port);
  std::error_code ec;
  // With an error code, a process that has gone gives an empty range instead of an exception.
  for (const auto& fd :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    const std::string target = std::filesystem::read_symlink(fd.path(), ec).string();
    for (const std::string& inode : inodes) {
      // The link of a socket descriptor names its inode, which ties the entry in the kernel's
      // table to this process.
      if (target == "socket:[" + inode + "]") return true;
    }
  }
  return false;
}

}  // namespace

// The port must be this process's: on a busy machine another program may take a port that
// FreePort found free, and a test would then talk to it (another test's server answers the
// same replies) while reading this server's log.
bool ServerProcess::WaitListening(int port) {
  auto deadline = steady_clock::now() + kStartTimeout;
  while (steady_clock::now() < deadline) {
    // A server that has exited ends the wait at once instead of using up the time limit.
    if (!Running()) return false;
    // The owner is checked first, so no connection is made to another program's port.
    if (ListensOn(pid_, port) && Connection(port).connected()) return true;
    std::this_thread::sleep_for(milliseconds(10));
  }
  return false;
}

// Empty when the process is still running at the time limit.
std::optional<int> ServerProcess::WaitExit() {
  auto deadline = steady_clock::now() + kStartTimeout;
  while (Running() && steady_clock::now() < deadline) {
    std::this_thread::sleep_for(milliseconds(10));
  }
  return exit_status_;
}

void ServerProcess::Kill() {
  // Does nothing once the child has ended, so TearDown and the destructor can both call it.
  // Waiting after the signal reaps the child, and its files get no more output.
  if (Running()) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    exit_status_ = 128 + SIGKILL;
  }
}

std::string ServerProcess::Stdout() const { return ReadFile(stdout_path_); }
std::string ServerProcess::Stderr() const { return ReadFile(stderr_path_); }

std::vector<std::string> ServerProcess::StderrLines() const {
  std::vector<std::string> lines;
  std::istringstream in(Stderr());
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Reads the whole log again on each round, so a line seen half written is matched once it is
// complete. The log is searched before the time is checked, so it is read at least once.
bool ServerProcess::WaitForStderrLine(const std::regex& pattern) {
  auto deadline = steady_clock::now() + seconds(10);
  while (true) {
    for (const std::string& line : StderrLines()) {
      if (std::regex_match(line, pattern)) return true;
    }
    if (steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(milliseconds(10));
  }
}

std::string KiritimatiLogPrefix(std::chrono::system_clock::time_point when) {
  // Adds the 14 hours by hand and formats as UTC, so the zone of the test process plays no part:
  // 2024-01-01 12:00 UTC gives "2024/01/02 02:00:00 ".
  std::time_t shifted = std::chrono::system_clock::to_time_t(when) + 14 * 3600;
  std::tm fields{};
  gmtime_r(&shifted, &fields);
  char text[32];
  std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S ", &fields);
  return text;
}

// Matches a line such as "2024/01/02 02:00:00 [GET] /api/x 2024-01-02T02:00:00 404 1.5ms".
std::regex AccessLine(std::string_view method, std::string_view path, int status) {
  return std::regex(std::string(kLogPrefix) + R"(\[)" + RegexEscape(method) + R"(\] )" +
                    RegexEscape(path) + std::string(kAccessTail) + std::to_string(status) +
                    std::string(kDuration));
}

std::regex AnyAccessLine(std::string_view method, std::string_view path) {
  return std::regex(std::string(kLogPrefix) + R"(\[)" + RegexEscape(method) + R"(\] )" +
                    RegexEscape(path) + " .*");
}

void ServerTest::SetUp() {
  dir_ = std::make_unique<TempDir>();
  ASSERT_FALSE(dir_->path().empty());
  MakeFrontend(*dir_);
  port_ = FreePort();
  ASSERT_NE(port_, 0);
  // settings_ is read here, so a derived fixture must fill it before this runs.
  server_ = std::make_unique<ServerProcess>(dir_->path(), std::to_string(port_), settings_);
  ASSERT_TRUE(server_->WaitListening(port_)) << server_->Stderr();
}

void ServerTest::TearDown() {
  // SetUp may have stopped before there was a server.
  if (!server_) return;
  // Once the process is gone its stderr is complete, so a report written late isn't missed.
  server_->Kill();
  // In the ThreadSanitizer build, a race inside the server is reported on its stderr.
  EXPECT_EQ(server_->Stderr().find("ThreadSanitizer"), std::string::npos) << server_->Stderr();
}

Response Call(int port, std::string_view method, std::string_view target, std::string_view body,
              std::string_view extra) {
  // The length is sent for an empty body too. `extra` is appended as it is, so it must consist of
  // whole header lines, each with its line end.
  std::string fields =
      "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
  fields.append(extra);
  std::string raw = RequestText(method, target, fields);
  raw.append(body);
  std::optional<Response> reply = RoundTrip(port, raw);
  EXPECT_TRUE(reply) << method << " " << target;
  // A missing reply is recorded as a failure and a default Response returned, so the caller can go
  // on without a check.
  return reply.value_or(Response{});
}

// Sends a request whose path is new each time and waits for its line in the log. Whatever the
// server logged before that line is then in the file too, so a test can look for earlier lines or
// rely on their absence.
void ServerTest::AwaitLogMarker(Connection& connection) {
  std::string path = "/api/log-marker-" + std::to_string(++markers_);
  ASSERT_TRUE(connection.Send(RequestText("GET", path)));
  std::optional<Response> reply = connection.Read();
  ASSERT_TRUE(reply);
  ASSERT_TRUE(server_->WaitForStderrLine(AccessLine("GET", path, 404))) << server_->Stderr();
}

}  // namespace e2e
