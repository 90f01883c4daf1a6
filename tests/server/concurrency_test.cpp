// Listings beside writers: every listing is answered, with 200, and agrees with itself.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "server/http_client.h"
#include "server/server_process.h"

namespace e2e {
namespace {

// The first match of `pattern`'s group in `body`, or -1.
double Number(const std::string& body, const std::regex& pattern) {
  std::smatch m;
  return std::regex_search(body, m, pattern) ? std::stod(m[1]) : -1;
}

// Two writers post entries back to back (a bounded number each) while three clients list,
// one of them pages of up to 1000 entries. Every entry costs 1 and has no fuel, so in a
// listing that agrees with itself the newest id (ids are dense) is the total and the
// refuelling sum equals it too.
TEST_F(ServerTest, ConcurrentListingsAreAnsweredWhileWritersRun) {
  ASSERT_EQ(RoundTrip(port_, PostText("/api/vehicles", R"({"name":"Van","fuel_id":0})"))->status,
            201);

  constexpr int kWriters = 2;
  constexpr int kPerWriter = 150;
  std::atomic<int> writers_left{kWriters};
  std::atomic<int> failed_writes{0};
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      Connection connection(port_);
      for (int k = 0; k < kPerWriter; ++k) {
        std::string body = R"({"vehicle_id":"1","log_type":"tankung","cost":"1","odometer":")" +
                           std::to_string(1000 + k * kWriters + w) + R"("})";
        std::optional<Response> reply;
        if (connection.Send(PostText("/api/logs", body))) reply = connection.Read();
        if (!reply || reply->status != 201) ++failed_writes;
      }
      --writers_left;
    });
  }

  const std::regex total(R"re("total":(\d+))re");
  const std::regex newest(R"re("data":\[\{[^{}]*?"id":(\d+))re");
  const std::regex tankung(R"re("tankung":([0-9.e+]+))re");
  const char* targets[] = {"/api/logs?limit=5", "/api/logs?limit=5", "/api/logs?limit=1000"};
  std::mutex mutex;
  std::vector<std::string> problems;
  std::vector<int> answered(std::size(targets), 0);
  std::vector<std::thread> readers;
  for (size_t r = 0; r < std::size(targets); ++r) {
    readers.emplace_back([&, r] {
      Connection connection(port_);
      while (writers_left > 0) {
        std::optional<Response> reply;
        if (connection.Send(RequestText("GET", targets[r]))) reply = connection.Read();
        std::string problem;
        if (!reply) {
          problem = "no answer";
        } else if (reply->status != 200) {
          problem = std::to_string(reply->status) + " " + reply->body;
        } else {
          const double count = Number(reply->body, total);
          const double id = count == 0 ? 0 : Number(reply->body, newest);
          const double sum = Number(reply->body, tankung);
          if (id != count || sum != count) {
            problem = "total " + std::to_string(count) + ", newest id " + std::to_string(id) +
                      ", sum " + std::to_string(sum);
          }
        }
        std::lock_guard<std::mutex> lock(mutex);
        ++answered[r];
        if (!problem.empty()) problems.push_back(targets[r] + (": " + problem));
        if (!reply) break;
      }
    });
  }
  for (auto& t : writers) t.join();
  for (auto& t : readers) t.join();

  EXPECT_EQ(failed_writes.load(), 0);
  EXPECT_EQ(problems, std::vector<std::string>{});
  for (size_t r = 0; r < std::size(targets); ++r) {
    EXPECT_GT(answered[r], 0) << targets[r];
  }
  EXPECT_EQ(server_->Stderr().find("database is locked"), std::string::npos);
}

// Large pages wait their turn within the budget; whatever the limit, every listing still gets
// the seed's whole answer, and small pages with a large limit pass too.
TEST_F(ServerTest, ConcurrentLargeListingsAllAnswerWhole) {
  constexpr int kEntries = 5000;
  FillLogbook(*dir_, kEntries, 10);
  const std::string entry = R"("vehicle_name":"Van")";
  const std::string vehicle = R"("name":"Van")";
  const std::string all = "\"total\":" + std::to_string(kEntries);
  struct Listing {
    std::string target;
    std::string marker;  // once in each listed record
    size_t records;
    std::string total;
  };
  const std::vector<Listing> listings = {
      {"/api/logs?limit=10000000", entry, kEntries, all},
      {"/api/logs?limit=10000000", entry, kEntries, all},
      {"/api/logs?limit=5000", entry, kEntries, all},
      {"/api/logs?limit=4000&offset=1000", entry, 4000, all},
      {"/api/logs?limit=3000&offset=4000", entry, 1000, all},
      {"/api/vehicles?limit=100000", vehicle, 1, "\"total\":1"},
  };
  std::vector<std::string> problems(listings.size());
  std::vector<std::thread> clients;
  for (size_t i = 0; i < listings.size(); ++i) {
    clients.emplace_back([&, i] {
      const Listing& listing = listings[i];
      std::optional<Response> reply = RoundTrip(port_, RequestText("GET", listing.target));
      if (!reply || reply->status != 200) {
        problems[i] = listing.target + ": no 200";
        return;
      }
      size_t records = 0;
      for (size_t at = 0; (at = reply->body.find(listing.marker, at)) != std::string::npos; ++at) {
        ++records;
      }
      if (records != listing.records || reply->body.find(listing.total) == std::string::npos) {
        problems[i] = listing.target + ": " + std::to_string(records) + " records";
      }
    });
  }
  for (std::thread& client : clients) client.join();
  EXPECT_EQ(problems, std::vector<std::string>(listings.size()));
}

}  // namespace
}  // namespace e2e
