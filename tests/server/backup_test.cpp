// The backup through the real binary: a logbook taken out of one store and restored into a
// fresh one reads back byte for byte; a restore refuses a logbook in use and any document
// it cannot take whole.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "server/http_client.h"
#include "server/server_process.h"

namespace e2e {
namespace {

// What a client reads of a logbook.
std::vector<std::string> Listings(int port) {
  std::vector<std::string> bodies;
  for (const char* target :
       {"/api/fuels", "/api/vehicles", "/api/vehicles/1", "/api/vehicles/2", "/api/logs",
        "/api/vehicles/1/consumption", "/api/vehicles/1/statistics"}) {
    bodies.push_back(Call(port, "GET", target).body);
  }
  return bodies;
}

// The document without its "created_at", which tells when it was made.
std::string WithoutTime(const std::string& document) {
  const size_t at = document.find(",\"created_at\":\"");
  if (at == std::string::npos) return document;
  return document.substr(0, at) + document.substr(document.find('"', at + 15) + 1);
}

class BackupTest : public ServerTest {
 protected:
  void Fill() {
    for (
        const char* body : {
            R"({"name":"Van <1>","fuel_id":0,"manufacturer":"VW","year":2019,"plate":"B-1",)"
            R"("purchase_date":"2020-05-01","weight":"1500","power":85,"current_odometer":"5000"})",
            R"({"name":"Car","fuel_id":4,"purchase_date":"1714550400","description":"blue"})",
        }) {
      ASSERT_EQ(Call("POST", "/api/vehicles", body).status, 201);
    }
    for (const char* body : {
             R"({"vehicle_id":"1","log_type":"tankung","fuel_id":"0","odometer":"10000",)"
             R"("quantity":"40","cost":"68.40","datetime":"2024-05-01 10:00:00",)"
             R"("full_tank":"false"})",
             R"({"vehicle_id":"1","log_type":"wartung","odometer":"10300","cost":"189",)"
             R"("datetime":"2024-05-20T08:30:00Z","note":"Öl \"5W-30\"","unit":"x"})",
             R"({"vehicle_id":"1","log_type":"tankung","fuel_id":"0","odometer":"108000",)"
             R"("quantity":"36","cost":"0.1","datetime":"1714550400.5"})",
             R"({"vehicle_id":"2","log_type":"notiz"})",
         }) {
      ASSERT_EQ(Call("POST", "/api/logs", body).status, 201);
    }
  }
};

TEST_F(BackupTest, RestoredIntoAFreshStoreReadsBackByteForByte) {
  Fill();
  Response backup = Call("GET", "/api/backup");
  ASSERT_EQ(backup.status, 200);
  EXPECT_EQ(backup.Header("Content-Disposition"), R"(attachment; filename="velumo-backup.json")");
  EXPECT_EQ(backup.body.rfind(R"({"format":"velumo-backup","version":1,"created_at":")", 0), 0U)
      << backup.body;
  EXPECT_NE(backup.body.find(R"("hand_odometer":5000)"), std::string::npos) << backup.body;
  // A refuel's markers come along with it.
  EXPECT_NE(backup.body.find(R"("created_at":)"), std::string::npos);
  EXPECT_NE(backup.body.find(R"("full_tank":0)"), std::string::npos) << backup.body;

  TempDir fresh;
  MakeFrontend(fresh);
  const int port = FreePort();
  ServerProcess server(fresh.path(), std::to_string(port));
  ASSERT_TRUE(server.WaitListening(port)) << server.Stderr();
  // Above the 1 MiB of every other body: trailing blanks after the document.
  std::string body = backup.body + std::string(std::size_t{3} << 20, ' ');
  Response restored = e2e::Call(port, "POST", "/api/backup", body);
  EXPECT_EQ(restored.status, 200);
  EXPECT_EQ(restored.body, R"({"data":{"fuels":5,"logs":4,"vehicles":2},"success":true})"
                           "\n");

  EXPECT_EQ(Listings(port), Listings(port_));
  EXPECT_EQ(WithoutTime(e2e::Call(port, "GET", "/api/backup").body), WithoutTime(backup.body));
  // The hand reading came along: the typo's removal brings the reading back to it.
  ASSERT_EQ(e2e::Call(port, "DELETE", "/api/logs/3").status, 200);
  EXPECT_NE(e2e::Call(port, "GET", "/api/vehicles/1").body.find(R"("current_odometer":10300)"),
            std::string::npos);

  // The logbook in use is left alone.
  const std::vector<std::string> before = Listings(port_);
  Response refused = Call("POST", "/api/backup", backup.body);
  EXPECT_EQ(refused.status, 409);
  EXPECT_EQ(refused.body, "{\"error\":\"logbook is not empty\"}\n");
  EXPECT_EQ(Listings(port_), before);
}

struct DocumentCase {
  std::string name;
  std::string document;
  std::string message;
};
void PrintTo(const DocumentCase& c, std::ostream* os) { *os << c.name; }

class BackupRefusal : public BackupTest, public testing::WithParamInterface<DocumentCase> {};

TEST_P(BackupRefusal, StoresNothing) {
  const std::vector<std::string> before = Listings(port_);
  Response r = Call("POST", "/api/backup", GetParam().document);
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body, "{\"error\":\"" + GetParam().message + "\"}\n");
  EXPECT_EQ(Listings(port_), before);
}

const std::string kHead =
    R"({"format":"velumo-backup","version":1,"fuels":[{"id":0,"name":"Diesel","unit":"L"}],)";
const std::string kVan = R"({"id":1,"name":"Van","fuel_id":0})";
std::string Document(const std::string& vehicles, const std::string& logs) {
  return kHead + R"("vehicles":[)" + vehicles + R"(],"logs":[)" + logs + "]}";
}
INSTANTIATE_TEST_SUITE_P(
    Cases, BackupRefusal,
    testing::Values(
        DocumentCase{"NotJson", "{\"format\":", "invalid JSON body"},
        DocumentCase{"List", "[]", "backup: not a JSON object"},
        DocumentCase{"OtherFormat", R"({"format":"other","version":1})",
                     "format: not a Velumo backup"},
        DocumentCase{"UnknownVersion", R"({"format":"velumo-backup","version":2})",
                     "version: unknown version"},
        DocumentCase{"NoLogs", kHead + R"("vehicles":[]})", "logs: not a list"},
        DocumentCase{"VehicleNotObject", Document("[]", ""), "vehicles[0]: not an object"},
        DocumentCase{"VehicleWithoutName", Document(R"({"id":1,"fuel_id":0})", ""),
                     "vehicles[0].name: required"},
        DocumentCase{"VehicleIdFraction", Document(R"({"id":1.5,"name":"Van"})", ""),
                     "vehicles[0].id: not a whole number"},
        DocumentCase{"VehicleTwice", Document(kVan + "," + kVan, ""), "vehicles[1].id: used twice"},
        DocumentCase{"VehicleUnknownFuel", Document(R"({"id":1,"name":"Van","fuel_id":7})", ""),
                     "vehicles[0].fuel_id: names no fuel"},
        DocumentCase{"NameTooLong",
                     Document(R"({"id":1,"name":")" + std::string(201, 'a') + R"("})", ""),
                     "vehicles[0].name: too long"},
        DocumentCase{"EntryOfNoVehicle",
                     Document(kVan, R"({"id":1,"vehicle_id":1,"log_type":"notiz","datetime":"x"},)"
                                    R"({"id":2,"vehicle_id":2,"log_type":"notiz","datetime":"x"})"),
                     "logs[1].vehicle_id: names no vehicle"},
        DocumentCase{"OdometerAsText",
                     Document(kVan, R"({"id":1,"vehicle_id":1,"log_type":"notiz","datetime":"x",)"
                                    R"("odometer":"12"})"),
                     "logs[0].odometer: not a number"},
        DocumentCase{"CostBeyondLimit",
                     Document(kVan, R"({"id":1,"vehicle_id":1,"log_type":"notiz","datetime":"x",)"
                                    R"("cost":2e12})"),
                     "logs[0].cost: beyond the limit"},
        DocumentCase{"NoDatetime", Document(kVan, R"({"id":1,"vehicle_id":1,"log_type":"x"})"),
                     "logs[0].datetime: required"}),
    [](const auto& info) { return info.param.name; });

// The server's peak resident memory (VmHWM) in KiB, or -1.
long PeakKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  }
  return -1;
}

// Restores sent at once into a logbook in use: each is refused before its document is
// parsed (a tree of many times its size), and only one body is held at a time.
TEST_F(BackupTest, LargeRestoresAtOnceStayWithinTheMemoryBound) {
  // Sanitizers keep shadow memory and freed blocks of their own, so resident figures
  // mean something only in a build without them.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "memory bounds are measured in a build without sanitizers";
#endif
  Fill();
  // Just under the 16 MiB limit, of the many small objects that make a parsed tree large.
  std::string logs;
  const std::string entry = R"({"id":1,"vehicle_id":1,"log_type":"notiz"},)";
  while (logs.size() + entry.size() < (std::size_t{16} << 20) - 1024) logs += entry;
  logs.pop_back();
  const std::string body = Document(kVan, logs);
  const std::vector<std::string> before = Listings(port_);

  constexpr int kClients = 8;
  std::vector<Response> replies(kClients);
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([&, i] { replies[i] = Call("POST", "/api/backup", body); });
  }
  for (std::thread& client : clients) client.join();
  for (const Response& reply : replies) {
    EXPECT_EQ(reply.status, 409);
    EXPECT_EQ(reply.body, "{\"error\":\"logbook is not empty\"}\n");
  }
  EXPECT_EQ(Listings(port_), before);
  // About 48 MB with one body held at a time; eight bodies held at once took it past
  // 100 MB, and parsing four of them first took it past 850 MB.
  const long peak = PeakKiB(server_->pid());
  std::printf("restores at once: peak %ld KiB\n", peak);
  EXPECT_GT(peak, 0);
  EXPECT_LT(peak, 80 * 1024);
}

// A restore whose body is still on its way holds the one slot for large bodies; ordinary
// requests, bodies included, go on beside it.
TEST_F(BackupTest, AStalledRestoreHoldsUpNoOtherRequest) {
  Connection stalled(port_);
  ASSERT_TRUE(stalled.Send(RequestText("POST", "/api/backup",
                                       "Content-Type: application/json\r\n"
                                       "Content-Length: 1000000\r\n"
                                       "Expect: 100-continue\r\n")));
  // "100 Continue" comes once the restore holds the slot.
  ASSERT_TRUE(stalled.ReceiveSome());
  ASSERT_TRUE(stalled.Send("{\"format\":"));
  EXPECT_EQ(Call("GET", "/api/fuels").status, 200);
  EXPECT_EQ(Call("POST", "/api/vehicles", R"({"name":"Car","fuel_id":4})").status, 201);
}

// A client that asks for the backup of a logbook too large for the socket buffers and reads
// nothing holds up no write: the document is built under its snapshot, which then ends,
// and the client gets the logbook as it was when it asked. Before, the snapshot stayed open
// while the reply waited for the client, and every commit with it, up to the stall limit
// of a minute (longer than a Call waits for its reply).
TEST_F(BackupTest, AStalledBackupReaderHoldsUpNoWrite) {
  constexpr int kEntries = 10'000;
  FillLogbook(*dir_, kEntries, 500);  // about 33 MB of document
  Connection stalled(port_);
  ASSERT_TRUE(stalled.Send(RequestText("GET", "/api/backup")));
  // The reply's first bytes leave once the document is built and its snapshot has ended;
  // the rest waits for the client.
  ASSERT_TRUE(stalled.ReceiveSome());

  Response added = Call("POST", "/api/logs",
                        R"({"vehicle_id":"1","log_type":"notiz","note":"after the backup"})");
  EXPECT_EQ(added.status, 201);

  std::optional<Response> backup = stalled.Read();
  ASSERT_TRUE(backup);
  EXPECT_EQ(backup->status, 200);
  EXPECT_GT(backup->body.size(), std::size_t{kEntries} * 3000);
  EXPECT_EQ(backup->body.back(), '\n');
  EXPECT_EQ(backup->body.find("after the backup"), std::string::npos);
  EXPECT_NE(Call("GET", "/api/backup").body.find("after the backup"), std::string::npos);
}

}  // namespace
}  // namespace e2e
