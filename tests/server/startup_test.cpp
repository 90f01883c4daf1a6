// Start-up of the real binary: the store, the start-up line, the port, the fatal lines.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "server/http_client.h"
#include "server/server_process.h"

namespace e2e {
namespace {

using std::chrono::system_clock;

// `port` is text because the line repeats PORT as it was given: ListenerFailure expects "notaport"
// here too.
std::string StartLine(const std::string& port) {
  return "Velumo Server läuft auf http://localhost:" + port + "\n";
}

// Runs `sql` on the store file and returns the first column of every row as text.
std::vector<std::string> Query(const std::string& path, const std::string& sql) {
  std::vector<std::string> rows;
  sqlite3* db = nullptr;
  // No SQLITE_OPEN_CREATE: a missing store fails the test instead of being made here.
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    // SQLite usually hands out a handle even when opening fails, and it has to be closed.
    sqlite3_close(db);
    ADD_FAILURE() << "cannot open " << path;
    return rows;
  }
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << sqlite3_errmsg(db);
  }
  // An UPDATE or DELETE does its work in the first step and yields no row, so Query also serves to
  // edit the store. A statement that failed to compile leaves stmt null and skips the loop;
  // finalizing null does nothing.
  while (stmt != nullptr && sqlite3_step(stmt) == SQLITE_ROW) {
    const unsigned char* text = sqlite3_column_text(stmt, 0);
    // The text belongs to SQLite and lasts until the next step, so it is copied now. A NULL column
    // becomes the word "NULL".
    rows.emplace_back(text != nullptr ? reinterpret_cast<const char*>(text) : "NULL");
  }
  // Before the close: sqlite3_close refuses a connection that still has statements.
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return rows;
}

// In the order of UserTables' ORDER BY, since the vectors are compared element by element.
const std::vector<std::string> kTables = {
    "fuels", "log_marks", "logbook_settings", "logs", "reminders", "vehicle_readings", "vehicles"};

std::vector<std::string> UserTables(const std::string& db_path) {
  return Query(db_path,
               "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE "
               "'sqlite_%' ORDER BY name");
}

// The schema runner's lines: three numbered statements and the closing line.
void ExpectMigrationLog(const ServerProcess& server) {
  // Reads the log without waiting for more of it, so callers first wait until the server listens.
  std::string err = server.Stderr();
  const char* statements[] = {"  [1] CREATE TABLE IF NOT EXISTS fuels (",
                              "  [2] CREATE TABLE IF NOT EXISTS vehicles (",
                              "  [3] CREATE TABLE IF NOT EXISTS logs ("};
  for (const char* statement : statements) {
    EXPECT_NE(err.find(statement), std::string::npos) << statement << "\n" << err;
  }
  std::regex closing(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} )"
                     R"(Migrations completed successfully \(3 statements\))");
  bool found = false;
  for (const std::string& line : server.StderrLines()) found |= std::regex_match(line, closing);
  EXPECT_TRUE(found) << err;
}

// Whether `port` accepts a connection on the IPv6 loopback; nothing when this machine
// has no IPv6 loopback.
std::optional<bool> AcceptsOnIpv6Loopback(int port) {
  int fd = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  sockaddr_in6 address{};
  address.sin6_family = AF_INET6;
  address.sin6_addr = in6addr_loopback;
  address.sin6_port = htons(static_cast<uint16_t>(port));
  int result = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  // Kept before close, which may set errno itself.
  int error = errno;
  ::close(fd);
  if (result == 0) return true;
  // A refusal shows that the loopback address exists and nobody listens on it. Other errors, such
  // as an address that is not available, say nothing about the server.
  if (error == ECONNREFUSED) return false;
  return std::nullopt;
}

TEST(Startup, FirstStartCreatesTheStoreLogsInLocalTimeAndServes) {
  TempDir dir;
  MakeFrontend(dir);
  int port = FreePort();
  auto before = system_clock::now();
  ServerProcess server(dir.path(), std::to_string(port));
  ASSERT_TRUE(server.WaitListening(port)) << server.Stderr();
  auto after = system_clock::now();

  EXPECT_EQ(server.Stdout(), StartLine(std::to_string(port)));
  ExpectMigrationLog(server);
  // The log prefix is the local time of the server's zone (UTC+14), not UTC.
  std::vector<std::string> lines = server.StderrLines();
  ASSERT_FALSE(lines.empty());
  std::string prefix = lines.front().substr(0, 20);
  // Text order is time order here, because the fields run from year to second with leading zeros.
  // The prefix has to lie between the moments taken around the start; a UTC prefix would be 14
  // hours too early and fail the first check.
  EXPECT_GE(prefix, KiritimatiLogPrefix(before));
  EXPECT_LE(prefix, KiritimatiLogPrefix(after));

  EXPECT_EQ(UserTables(dir / "velumo.db"), kTables);
  EXPECT_EQ(Query(dir / "velumo.db", "SELECT id FROM fuels ORDER BY id"),
            (std::vector<std::string>{"0", "1", "2", "3", "4"}));

  // Every local address: IPv4 (WaitListening) and IPv6 where the machine has it.
  std::optional<bool> ipv6 = AcceptsOnIpv6Loopback(port);
  if (ipv6) {
    EXPECT_TRUE(*ipv6);
  }
}

TEST(Startup, RestartKeepsTheStoreAndSeedsOnlyMissingFuels) {
  TempDir dir;
  MakeFrontend(dir);
  int port = FreePort();
  {
    // Destroyed at the end of the block, which kills the process and frees the port and the store
    // for the second one.
    ServerProcess first(dir.path(), std::to_string(port));
    ASSERT_TRUE(first.WaitListening(port)) << first.Stderr();
  }
  // Between the runs: one fuel's unit edited, another fuel deleted.
  Query(dir / "velumo.db", "UPDATE fuels SET unit = 'edited' WHERE id = 0");
  Query(dir / "velumo.db", "DELETE FROM fuels WHERE id = 2");

  ServerProcess second(dir.path(), std::to_string(port));
  ASSERT_TRUE(second.WaitListening(port)) << second.Stderr();
  EXPECT_EQ(second.Stdout(), StartLine(std::to_string(port)));
  ExpectMigrationLog(second);
  EXPECT_EQ(UserTables(dir / "velumo.db"), kTables);
  // Query returns one column, so id and comparison are joined: "0:1" says that the edited unit
  // survived the restart, "2:0" that the deleted fuel was put back.
  EXPECT_EQ(
      Query(dir / "velumo.db", "SELECT id || ':' || (unit = 'edited') FROM fuels ORDER BY id"),
      (std::vector<std::string>{"0:1", "1:0", "2:0", "3:0", "4:0"}));
}

TEST(Startup, UnsetOrEmptyPortListensOn8080) {
  for (std::optional<std::string> env :
       {std::optional<std::string>(), std::optional<std::string>("")}) {
    SCOPED_TRACE(env ? "PORT empty" : "PORT unset");
    if (!PortIsFree(8080)) GTEST_SKIP() << "port 8080 is in use on this machine";
    TempDir dir;
    MakeFrontend(dir);
    ServerProcess server(dir.path(), env);
    if (!server.WaitListening(8080)) {
      // Another process can take 8080 between the PortIsFree check and the server's own bind. That
      // says nothing about the server, so the test is skipped; other failures to listen still fail
      // it.
      if (server.Stderr().find("already in use") != std::string::npos) {
        GTEST_SKIP() << "port 8080 was taken meanwhile";
      }
      FAIL() << server.Stderr();
    }
    EXPECT_EQ(server.Stdout(), StartLine("8080"));
    // The listener on 8080 is this server: it serves this directory's index.
    std::optional<Response> index = RoundTrip(8080, RequestText("GET", "/"));
    ASSERT_TRUE(index);
    EXPECT_EQ(index->body, ReadFile(dir / "frontend/index.html"));
    server.Kill();
  }
}

struct StoreCase {
  std::string name;
  // Puts the obstacle in the place of velumo.db before the server starts.
  std::function<void(const TempDir&)> prepare;
  std::string want_message;  // the fatal line after the time prefix, or its beginning
  // When false, only as many characters as want_message has are compared.
  bool exact;
};

// Failure messages and ctest names show a case by its name.
void PrintTo(const StoreCase& c, std::ostream* os) { *os << c.name; }

class StoreFailure : public testing::TestWithParam<StoreCase> {};

TEST_P(StoreFailure, EndsWithFatalLineAndNoStartLine) {
  TempDir dir;
  MakeFrontend(dir);
  GetParam().prepare(dir);
  // Stays empty when velumo.db is a directory; the comparison at the end is then skipped by the
  // same condition.
  std::string store_before =
      std::filesystem::is_regular_file(dir / "velumo.db") ? ReadFile(dir / "velumo.db") : "";
  int port = FreePort();
  ServerProcess server(dir.path(), std::to_string(port));
  EXPECT_EQ(server.WaitExit(), 1);
  // An empty output shows that the store is opened before the start-up line is printed.
  EXPECT_EQ(server.Stdout(), "");
  std::vector<std::string> lines = server.StderrLines();
  ASSERT_FALSE(lines.empty());
  // Drops the 20 characters of the time prefix. The size check matters for a shorter line, where
  // substr(20) would throw.
  std::string message = lines.back().size() > 20 ? lines.back().substr(20) : "";
  if (GetParam().exact) {
    EXPECT_EQ(message, GetParam().want_message);
  } else {
    EXPECT_EQ(message.substr(0, GetParam().want_message.size()), GetParam().want_message)
        << message;
  }
  if (std::filesystem::is_regular_file(dir / "velumo.db")) {
    EXPECT_EQ(ReadFile(dir / "velumo.db"), store_before);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StoreFailure,
    testing::Values(
        StoreCase{"StoreIsADirectory",
                  [](const TempDir& dir) { std::filesystem::create_directory(dir / "velumo.db"); },
                  "Fehler beim Initialisieren der Datenbank: ", false},
        StoreCase{"StoreIsNotADatabase",
                  [](const TempDir& dir) {
                    // The file must not be empty: SQLite takes an empty file for a new database.
                    // These 4111 bytes lack the header it looks for.
                    WriteFile(dir / "velumo.db", std::string(4096, 'x') + "not a database\n");
                  },
                  "Fehler beim Initialisieren der Datenbank: file is not a database", true}),
    [](const auto& info) { return info.param.name; });

struct ListenCase {
  std::string name;
  // A function, since the port in use is known only once ServerTest has started its server.
  std::function<std::string(int busy_port)> port;
  std::string want_in_message;
};

void PrintTo(const ListenCase& c, std::ostream* os) { *os << c.name; }

class ListenerFailure : public ServerTest, public testing::WithParamInterface<ListenCase> {};

// The start-up line comes first, then the listener's failure ends the process; the
// running server is not disturbed.
TEST_P(ListenerFailure, PrintsStartLineThenFatalLine) {
  // A directory of its own keeps the second server away from the running one's store, so that the
  // port is what it fails on.
  TempDir other;
  MakeFrontend(other);
  std::string port = GetParam().port(port_);
  ServerProcess second(other.path(), port);
  EXPECT_EQ(second.WaitExit(), 1);
  EXPECT_EQ(second.Stdout(), StartLine(port));
  std::vector<std::string> lines = second.StderrLines();
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines.back().find(GetParam().want_in_message), std::string::npos) << lines.back();

  std::optional<Response> index = RoundTrip(port_, RequestText("GET", "/"));
  ASSERT_TRUE(index);
  EXPECT_EQ(index->status, 200);
}

// The messages tell the causes apart: "notaport" is no number at all, while 99999 is a number
// above the highest port, 65535.
INSTANTIATE_TEST_SUITE_P(
    Cases, ListenerFailure,
    testing::Values(
        ListenCase{"PortInUse", [](int busy) { return std::to_string(busy); }, "already in use"},
        ListenCase{"PortNotANumber", [](int) { return std::string("notaport"); }, "unknown port"},
        ListenCase{"PortOutOfRange", [](int) { return std::string("99999"); }, "invalid port"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace e2e
